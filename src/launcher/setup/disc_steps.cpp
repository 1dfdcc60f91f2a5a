// The disc check and the extraction as steps of the setup: their progress, log lines and
// cancel go through the setup's reporting.
#include "launcher/setup/disc_check.h"
#include "launcher/setup/extraction.h"
#include "launcher/setup/setup.h"

namespace launcher {

StepContext Setup::stepContext(std::int32_t step) {
  StepContext c;
  c.progress = [this, step](float fraction, const std::string& message) { setStep(step, fraction, message); };
  c.log = [this](const std::string& line) { log(line); };
  c.cancel = &cancelRequested;
  return c;
}

bool Setup::checkDisc(std::string& digest) {
  setStep(0, 0, "");
  DiscCheckResult r = launcher::checkDisc(discPath, stepContext(0), config.expectedDisc, config.disc);
  if (!r.ok) return fail(r.error);
  digest = std::move(r.digest);
  return true;
}

bool Setup::extract(std::vector<std::uint8_t>& program, std::vector<ExtractedModule>& modules, std::string& digest) {
  setStep(1, 0, "");
  Extraction r = extractProgram(discPath, stepContext(1));
  if (!r.ok) return fail(r.error);
  program = std::move(r.program);
  modules = std::move(r.modules);
  digest = std::move(r.digest);
  return true;
}

}  // namespace launcher
