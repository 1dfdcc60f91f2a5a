// The bridge's process-wide containers, made before main in this order and destroyed at exit
// in the reverse order.
#include "modhost/bridge/pcmap.h"

namespace mh {

PcMap g_pcMap;

}  // namespace mh
