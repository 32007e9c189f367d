#pragma once
// Layering fixture: what several commands share lies below every command.
#include "tovc/JsonOut.h"
#include "tovc/files/FileCommands.h"
