/*
 * Keeps the program's registered resources in static maps from number to pointer, and answers
 * lookups from them with null for an unknown number. Only pointers are stored, so the registered
 * data must outlive its use. Registering a number again replaces the earlier entry. The version
 * record has no number, so a single pointer holds the last one registered.
 */
#include "platform/base/resources.h"

#include <map>

namespace {

std::map<UINT, const char*>& Strings()
{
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
    auto found = Strings().find(id);
    return found == Strings().end() ? nullptr : found->second;
}

namespace {

// Each resource type has its own map, so a menu and a toolbar can share a number without replacing
// each other.
template <typename T>
std::map<UINT, const T*>& Table()
{
    static std::map<UINT, const T*> table;
    return table;
}

template <typename T>
const T* Find(UINT id)
{
    auto found = Table<T>().find(id);
    return found == Table<T>().end() ? nullptr : found->second;
}

const VersionResource* g_version = nullptr;

}  // namespace

void RegisterMenu(UINT id, const MenuResource* menu)
{
    Table<MenuResource>()[id] = menu;
}

const MenuResource* FindMenu(UINT id)
{
    return Find<MenuResource>(id);
}

void RegisterAccelerators(UINT id, const AcceleratorTable* table)
{
    Table<AcceleratorTable>()[id] = table;
}

const AcceleratorTable* FindAccelerators(UINT id)
{
    return Find<AcceleratorTable>(id);
}

void RegisterToolbar(UINT id, const ToolbarResource* toolbar)
{
    Table<ToolbarResource>()[id] = toolbar;
}

const ToolbarResource* FindToolbar(UINT id)
{
    return Find<ToolbarResource>(id);
}

void RegisterVersion(const VersionResource* version)
{
    g_version = version;
}

const VersionResource* FindVersion()
{
    return g_version;
}
