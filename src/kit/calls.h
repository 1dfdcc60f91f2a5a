// A record of the kit calls made, kept only while tests ask for it.
#pragma once
#include <string>
#include <vector>

namespace aurora::calls {

void startRecording();
// The calls since the recording started (the recording goes on).
std::vector<std::string> recorded();
void record(const char* call);

}  // namespace aurora::calls
