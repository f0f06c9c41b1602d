// What the tool must know of a method to call it that its declaration does not say.
#pragma once

#include <string>

namespace plugfx {

struct MethodTraits {
    const char* method;
    bool needs32BitSource;  // a 24-bit input is made 32-bit unless --depth says otherwise
};

// Null for a method the tool knows nothing of; it is called as one with no needs.
const MethodTraits* findTraits(const std::string& method);

}  // namespace plugfx
