/*
 * Keeps the reusable windows in one static list of name and guarded-pointer pairs. find forgets
 * entries whose window was deleted elsewhere. add replaces a different window kept under the same
 * name by deleting it. release deletes one entry's window, and clear deletes them all, newest
 * first.
 */
#include "records/windowregistry.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace records {

namespace {

// In order of creation, so that clear() can delete the newest first.
std::vector<std::pair<QString, QPointer<QWidget>>>& kept()
{
    static std::vector<std::pair<QString, QPointer<QWidget>>> v;
    return v;
}

auto findEntry(const QString& name)
{
    auto& v = kept();
    return std::find_if(v.begin(), v.end(), [&](const auto& e) { return e.first == name; });
}

} // namespace

QWidget* WindowRegistry::find(const QString& name)
{
    auto it = findEntry(name);
    if (it == kept().end())
        return nullptr;
    // The QPointer is null once the window has been deleted elsewhere. The stale entry is erased,
    // so later lookups and adds no longer meet it.
    if (!it->second) {
        kept().erase(it);
        return nullptr;
    }
    return it->second.data();
}

void WindowRegistry::add(const QString& name, QWidget* w)
{
    QWidget* old = find(name);
    // Adding the window already kept is a no-op. A different window under the same name deletes
    // the old one first.
    if (old == w)
        return;
    if (old)
        release(name);
    kept().emplace_back(name, QPointer<QWidget>(w));
}

void WindowRegistry::release(const QString& name)
{
    auto it = findEntry(name);
    if (it == kept().end())
        return;
    QPointer<QWidget> w = it->second;
    // The entry leaves the list before the window is deleted, so the list never holds it while its
    // destructor runs.
    kept().erase(it);
    delete w.data();
}

void WindowRegistry::clear()
{
    while (!kept().empty()) {
        QPointer<QWidget> w = kept().back().second;
        kept().pop_back();
        delete w.data();
    }
}

int WindowRegistry::count()
{
    int n = 0;
    for (const auto& e : kept())
        n += e.second ? 1 : 0;
    return n;
}

} // namespace records
