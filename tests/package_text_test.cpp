// The text that goes with the Windows plug-ins into their package gives REALbasic users
// the declarations to read: exactly those the plug-ins register, each on a line of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

std::set<std::string> declarationLines(const std::string& path) {
    std::ifstream text(path);
    EXPECT_TRUE(text) << path;
    std::set<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        const size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos && line.find(" as Picture") != std::string::npos)
            lines.insert(line.substr(start));
    }
    return lines;
}

TEST_F(HostTest, PackageTextListsEveryRegisteredDeclaration) {
    const FreshPlugin dropwork("Dropwork"), swirlwork("Swirlwork"), sievework("Sievework");
    std::set<std::string> registered;
    for (const standin::Registration& method : host().registrations()) registered.insert(method.record.declaration);
    EXPECT_EQ(registered.size(), 6u);
    EXPECT_EQ(declarationLines(PACKAGE_TEXT), registered);
}

}  // namespace
