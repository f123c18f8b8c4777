// The zavcli subcommands: each takes the arguments after its own name and returns the
// process exit code. Errors go to stderr.
#pragma once

int cli_seq(int argc, char** argv);
int cli_sample(int argc, char** argv);
int cli_trace(int argc, char** argv);
int cli_render(int argc, char** argv);
int cli_play(int argc, char** argv);
