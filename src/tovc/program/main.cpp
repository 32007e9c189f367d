/*
 * Hands the process arguments to Program::Main and returns its exit code.
 */
#include "tovc/program/Program.h"

int main(int argc, char** argv) { return tovc::Program::Main(argc, argv); }
