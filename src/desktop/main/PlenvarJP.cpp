/*
 * Starts the program; the result of Program::Main becomes the exit code.
 */
#include "desktop/shell/Program.h"

int main(int argc, char** argv) { return desktop::Program::Main(argc, argv); }
