// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/IconName.h"

#include <array>

namespace intake {

namespace {

// Both fields view string literals, so the constexpr table holds no allocation and each lookup
// copies only the matching name.
struct IconRow {
    QStringView key;
    QStringView name;
};

// Tested in this order; every key is a whole lowercase extension.
constexpr std::array<IconRow, 30> kIconRows = {{
    {u"c", u"c"},         {u"cpp", u"cpp"},     {u"cs", u"cs"},     {u"css", u"css"},   {u"dart", u"dart"},
    {u"go", u"go"},       {u"html", u"html"},   {u"java", u"java"}, {u"js", u"js"},     {u"jsx", u"react"},
    {u"kt", u"kotlin"},   {u"kts", u"kotlin"},  {u"lua", u"lua"},   {u"mysql", u"sql"}, {u"sql", u"sql"},
    {u"perl", u"perl"},   {u"pl", u"perl"},     {u"php", u"php"},   {u"py", u"python"}, {u"rb", u"ruby"},
    {u"rs", u"rust"},     {u"sass", u"sass"},   {u"sh", u"shell"},  {u"zsh", u"shell"}, {u"bat", u"shell"},
    {u"scala", u"scala"}, {u"swift", u"swift"}, {u"ts", u"ts"},     {u"tsx", u"ts"},    {u"vue", u"vue"},
}};

} // namespace

QString iconName(const QString& extension)
{
    // Lowercasing first lets any case match, e.g. "Rs" becomes "rs" and yields "rust"; the first
    // equal row wins, and an empty extension matches no row and yields "doc".
    const QString key = extension.toLower();
    for (const IconRow& row : kIconRows) {
        if (key == row.key)
            return row.name.toString();
    }
    return QStringLiteral("doc");
}

} // namespace intake
