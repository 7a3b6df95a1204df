// Each kind of resource registers itself; RegisterProgramResources calls them all.
#pragma once

void RegisterProgramStrings();
void RegisterProgramDialogs();
void RegisterProgramIcons();
void RegisterProgramFrameResources();
