// The bridge's process-wide containers, made before main in this order and destroyed at exit
// in the reverse order.
#include "modhost/bridge/pcmap.h"
#include "modhost/bridge/pointers.h"

namespace mh {

PcMap g_pcMap;
std::unordered_map<u32, const FuncMap*> g_funcsByGameCube;
std::unordered_map<u32, u32> g_lastGameCubeOf;

bool g_funcsByGameCubeBuilt = false;

}  // namespace mh
