/*
 * Hands the command line to Program::Main and returns its exit code.
 */
#include "tovc/Program.h"

int main(int argc, char** argv) { return tovc::Program::Main(argc, argv); }
