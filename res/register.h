// Each kind of resource registers itself; RegisterProgramResources calls them all.
#pragma once

void RegisterProgramStrings();
void RegisterProgramDialogs();
void RegisterOpenDialog();
void RegisterProgramIcons();
void RegisterProgramFrameResources();
