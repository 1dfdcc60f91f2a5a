/*
 * Checks the parsing of mod.ini text and of the list of enabled mods. A table of small texts goes
 * through parseModIni, and iniValue then looks up two keys with a fallback; the remaining tests
 * cover entries inside sections, a file that does not exist, and the trimming of listed names.
 */
#include <gtest/gtest.h>

#include "modhost/x86/mod_ini.h"

namespace {

struct IniCase {
    const char* what;
    const char* text;
    const char* name;   // iniValue(ini, "Name", "folder")
    const char* dll;    // iniValue(ini, "DLLFile", "")
};

// GoogleTest finds this by its name and prints the case's label instead of its raw bytes.
void PrintTo(const IniCase& c, std::ostream* out) { *out << c.what; }

class ModIniLines : public testing::TestWithParam<IniCase> {};

TEST_P(ModIniLines, GiveTheRuntimeItsTwoKeys) {
    const mh::ModIni ini = mh::parseModIni(GetParam().text);
    EXPECT_EQ(mh::iniValue(ini, "Name", "folder"), GetParam().name) << GetParam().what;
    EXPECT_EQ(mh::iniValue(ini, "DLLFile", ""), GetParam().dll) << GetParam().what;
}

// An empty value gives the fallback, just like an absent key. Keys under a section do not count as
// top-level ones, but a blank header such as [ ] leads back to the top level.
INSTANTIATE_TEST_SUITE_P(
    Table, ModIniLines,
    testing::Values(IniCase{"plain", "Name=Fast Run\nDLLFile=fast.dll\n", "Fast Run", "fast.dll"},
                    IniCase{"blanks around =", "Name = Fast Run \r\n\tDLLFile\t=\tfast.dll\r\n", "Fast Run", "fast.dll"},
                    IniCase{"lower-case key", "name=quiet\ndllfile=Q.DLL", "quiet", "Q.DLL"},
                    IniCase{"after a section", "[Desc]\nName=Hidden\n", "folder", ""},
                    IniCase{"empty value", "Name=\nDLLFile=x.dll", "folder", "x.dll"},
                    IniCase{"comments", "# Name=no\n; DLLFile=no.dll\nName=yes", "yes", ""},
                    IniCase{"later wins", "Name=one\nName=two", "two", ""},
                    IniCase{"no =", "Name\nDLLFile", "folder", ""},
                    IniCase{"quotes kept", "Name=\"q\"", "\"q\"", ""},
                    IniCase{"first = splits", "Name=a=b", "a=b", ""},
                    IniCase{"empty section", "[x]\nName=in x\n[ ]\nName=top again", "top again", ""},
                    IniCase{"nothing", "", "folder", ""}));

TEST(ModIni, SectionEntriesAreStoredUnderTheirSection) {
    const mh::ModIni ini = mh::parseModIni("[ Desc ]\nAuthor = Me\n");
    // Section and key are lower-cased and joined by a dot; the value keeps its case.
    EXPECT_EQ(ini.at("desc.author"), "Me");
    EXPECT_EQ(mh::readModIni("/nonexistent/mod.ini").size(), 0u);
}

TEST(ModEnabledList, NamesAreTrimmedLinesCaseKept) {
    EXPECT_EQ(mh::parseEnabledList("a\r\n\r\n  B \r\nc"), (std::set<std::string>{"a", "B", "c"}));
    EXPECT_TRUE(mh::parseEnabledList("").empty());
    EXPECT_TRUE(mh::parseEnabledList("\r\n \t\n").empty());
}

}  // namespace
