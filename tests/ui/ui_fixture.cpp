/*
 * Holds the one log pointer that every test's widget handler writes through.
 */
#include "ui_fixture.h"

std::vector<Sent>* UiFixture::log = nullptr;
