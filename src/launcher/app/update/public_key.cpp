// The public key of this build's releases, from the build setting ZPRX_UPDATE_PUBLIC_KEY.
#include "launcher/app/update/updater.h"

const char* launcher::updatePublicKey() { return ZPRX_UPDATE_PUBLIC_KEY; }
