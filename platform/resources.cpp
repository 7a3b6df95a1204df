/*
 * Maps numbers to string pointers; the text is not copied and must stay alive.
 */
#include "platform/resources.h"

#include <map>

namespace {

std::map<UINT, const char*>& Strings()
{
    // Built on first call, so static initialisers can register too.
    static std::map<UINT, const char*> strings;
    return strings;
}

}  // namespace

void RegisterStringTable(const StringResource* table, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        Strings()[table[i].id] = table[i].text;
}

const char* FindStringResource(UINT id)
{
    // Unlike [], find adds no entry for an unknown number.
    auto found = Strings().find(id);
    return found == Strings().end() ? nullptr : found->second;
}
