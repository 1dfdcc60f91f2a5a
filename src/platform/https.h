// The one HTTP client of the launcher: GET over https with the server's certificate checked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Hands the body of the answer to an https GET to the sink, piece by piece; true when the
// whole body went there. Only https is spoken, for redirects too (at most 5), with the
// server's certificate and name verified against the system's trusted certificates and, when
// extraCaFile is not empty, the certificates in that file as well. Connecting may take 10 s,
// and a transfer that stalls for 30 s ends. `length` receives the final answer's
// Content-Length (saturated) when it has one, before the sink sees the body, and is left as
// it was otherwise. On failure the error is one of "a bad address", "no internet access (N)",
// "couldn't reach the server (N)", "couldn't ask the server (N)", "no answer from the server
// (N)", "the download broke off (N)" with the client's error number N, "the server answered "
// and a status other than 200, or "stopped" when the sink returned false.
bool httpsGet(const std::string& url, const std::string& extraCaFile,
              const std::function<bool(const char* data, std::size_t size)>& sink, std::uint64_t* length,
              std::string& error);

}  // namespace platform
