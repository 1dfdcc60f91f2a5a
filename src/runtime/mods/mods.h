// Loading of PC mods at boot.
#pragma once

// Called once at boot with "--mods" or ZPR_MODS.
void loadMods();
