// Defaults for hook records: or_no_op turns a null function pointer into one that does nothing and
// answers false, 0 or null, so a record filled when it is installed needs no checks at its calls.
#pragma once
#include <type_traits>

template <typename R, typename... A>
void or_no_op(R (*&f)(A...)) {
    if (!f)
        f = [](A...) -> R {
            if constexpr (!std::is_void_v<R>) return R{};
        };
}
