// The SDK's DVD calls the drive replaces, and the path calls it only watches.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "runtime/core/hle.h"
#include "runtime/core/irq.h"
#include "runtime/core/log.h"
#include "runtime/core/overrides.h"
#include "runtime/core/sched.h"
#include "runtime/hw/dvd.h"

namespace rt {

namespace {

// The game's current level and character variables, relative to its small-data base.
constexpr s32 kLevelVar = -31392, kCharacterVar1 = -31384, kCharacterVar2 = -31380;
constexpr s32 kCurrentDirVar = -30056;
constexpr u32 kPathMax = 256;

std::string guestPath(u32 addr) { return guestString(addr, kPathMax); }

// ZPR_STAGE: "level" or "level:character", to start a test on another level.
struct StageRedirect {
    bool on = false;
    int level = 0;
    u32 character = 0;
};

const StageRedirect& stageRedirect() {
    static const StageRedirect r = [] {
        StageRedirect s;
        if (const char* v = platform::getEnv("ZPR_STAGE")) {
            char* end;
            s.level = static_cast<int>(std::strtol(v, &end, 10));
            s.on = end != v;
            if (*end == ':') s.character = static_cast<u32>(std::strtoul(end + 1, nullptr, 10));
        }
        return s;
    }();
    return r;
}

// The stage number of a "stgNND.rel" path, or -1.
int stageOfPath(const std::string& path) {
    if (path.size() != 10 || path.compare(0, 3, "stg") != 0 || path.compare(5, 5, "D.rel") != 0) return -1;
    if (path[3] < '0' || path[3] > '9' || path[4] < '0' || path[4] > '9') return -1;
    return (path[3] - '0') * 10 + (path[4] - '0');
}

// Points r3 at the redirected level module's name and sets the game's level variables.
void redirectStage(Ctx& c, const std::string& path) {
    const StageRedirect& r = stageRedirect();
    int stage = stageOfPath(path);
    if (!r.on || stage < 0) return;
    // The special levels' module names are the disc's own; every level loads as stgNND.rel.
    char name[32];
    std::snprintf(name, sizeof name, "stg%02dD.rel", r.level);
    static const u32 buffer = hleAlloc(32, 32);
    std::memcpy(hostp(buffer), name, std::strlen(name) + 1);
    c.r[3] = buffer;
    wr16(c.r[13] + kLevelVar, static_cast<u16>(r.level));
    wr32(c.r[13] + kCharacterVar1, r.character);
    wr32(c.r[13] + kCharacterVar2, r.character);
    logPrintf("[test] level %d (%s) with character %u instead of stage %d\n", r.level, name, r.character, stage);
}

// Why a path was not found: whether the game's file table still matches the disc's.
void logFstDifference(Ctx& c) {
    const u32 fst = rd32(0x80000038);
    u32 differ = 0, first = 0;
    for (u32 i = 0; i < g_fstCopy.size(); ++i) {
        if (*hostp(fst + i) == g_fstCopy[i]) continue;
        if (differ++ == 0) first = i;
    }
    char detail[64] = "";
    if (differ) std::snprintf(detail, sizeof detail, " (first at +%X = %08X)", first, fst + first);
    logPrintf("[dvd] FST at %08X: %u bytes differ from the disc's%s; current dir %d\n", fst, differ, detail,
              static_cast<s32>(rd32(c.r[13] + kCurrentDirVar)));
}

void hle_DVDConvertPathToEntrynum(Ctx& c) {
    redirectStage(c, guestPath(c.r[3]));
    const std::string path = guestPath(c.r[3]);
    callOriginal(c, "DVDConvertPathToEntrynum");
    if (!dvdLogOn()) return;
    logPrintf("[dvd] path '%s' -> entry %d\n", path.c_str(), static_cast<s32>(c.r[3]));
    if (static_cast<s32>(c.r[3]) < 0) logFstDifference(c);
}

void hle_DVDChangeDir(Ctx& c) {
    const std::string path = guestPath(c.r[3]);
    callOriginal(c, "DVDChangeDir");
    if (dvdLogOn()) logPrintf("[dvd] chdir '%s' -> %d\n", path.c_str(), static_cast<s32>(c.r[3]));
}

// The drive needs no work-around set-up and no reset.
void hle___DVDInitWA(Ctx&) {}
void hle_DVDReset(Ctx&) {}
void hle_DVDCheckDisk(Ctx& c) { c.r[3] = 1; }
void hle_DVDGetDriveStatus(Ctx& c) { c.r[3] = 0; }

void hle_DVDReadAbsAsyncPrio(Ctx& c) {
    dvdSubmit(c.r[3], c.r[4], c.r[5], c.r[6], c.r[7], kDvdCommandRead);
    c.r[3] = 1;
}

void hle_DVDReadAbsAsyncForBS(Ctx& c) {
    dvdSubmit(c.r[3], c.r[4], c.r[5], c.r[6], c.r[7], kDvdCommandReadForBS);
    c.r[3] = 1;
}

void hle_DVDReadDiskID(Ctx& c) {
    dvdSubmit(c.r[3], c.r[4], 32, 0, c.r[5], kDvdCommandReadDiskID);
    c.r[3] = 1;
}

void hle_DVDCancelAsync(Ctx& c) {
    const u32 block = c.r[3], callback = c.r[4];
    dvdForgetRequest(block);
    wr32(block + kDvdState, kDvdStateCanceled);
    if (callback)
        sched::queueInterrupt([block, callback](Ctx& ic) {
            ic.r[3] = 0;
            ic.r[4] = block;
            ic.call(callback);
        });
    c.r[3] = 1;
}

void hle_DVDCancel(Ctx& c) {
    dvdForgetRequest(c.r[3]);
    wr32(c.r[3] + kDvdState, kDvdStateCanceled);
    c.r[3] = 0;
}

HleRegistration s_DVDConvertPathToEntrynum("DVDConvertPathToEntrynum", hle_DVDConvertPathToEntrynum);
HleRegistration s_DVDChangeDir("DVDChangeDir", hle_DVDChangeDir);
HleRegistration s___DVDInitWA("__DVDInitWA", hle___DVDInitWA);
HleRegistration s_DVDReset("DVDReset", hle_DVDReset);
HleRegistration s_DVDCheckDisk("DVDCheckDisk", hle_DVDCheckDisk);
HleRegistration s_DVDGetDriveStatus("DVDGetDriveStatus", hle_DVDGetDriveStatus);
HleRegistration s_DVDReadAbsAsyncPrio("DVDReadAbsAsyncPrio", hle_DVDReadAbsAsyncPrio);
HleRegistration s_DVDReadAbsAsyncForBS("DVDReadAbsAsyncForBS", hle_DVDReadAbsAsyncForBS);
HleRegistration s_DVDReadDiskID("DVDReadDiskID", hle_DVDReadDiskID);
HleRegistration s_DVDCancelAsync("DVDCancelAsync", hle_DVDCancelAsync);
HleRegistration s_DVDCancel("DVDCancel", hle_DVDCancel);

}  // namespace

}  // namespace rt
