#pragma once

#include "framework/gui/Resources.h"

// The dialogs, strings and icon of Tolvark.
const CResources& ProgramResources();
