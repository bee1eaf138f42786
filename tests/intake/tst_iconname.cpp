// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/FileListDelegate.h"
#include "intake/IconName.h"

#include <QSvgRenderer>
#include <QTest>

#include <set>

class TestIconName final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs an extension with the icon name it must give. The rows cover four cases:
    // every key in the table, keys in mixed letter case, common extensions that fall back to
    // "doc", and near misses. The near misses show that a key matches only when it is the whole
    // extension, so a longer word, a leading dot or a trailing space all fall back too.
    void mapsExtensions_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("icon");
        const QList<std::pair<const char*, const char*>> rows = {
            {"c", "c"},
            {"cpp", "cpp"},
            {"cs", "cs"},
            {"css", "css"},
            {"dart", "dart"},
            {"go", "go"},
            {"html", "html"},
            {"java", "java"},
            {"js", "js"},
            {"jsx", "react"},
            {"kt", "kotlin"},
            {"kts", "kotlin"},
            {"lua", "lua"},
            {"mysql", "sql"},
            {"sql", "sql"},
            {"perl", "perl"},
            {"pl", "perl"},
            {"php", "php"},
            {"py", "python"},
            {"rb", "ruby"},
            {"rs", "rust"},
            {"sass", "sass"},
            {"sh", "shell"},
            {"zsh", "shell"},
            {"bat", "shell"},
            {"scala", "scala"},
            {"swift", "swift"},
            {"ts", "ts"},
            {"tsx", "ts"},
            {"vue", "vue"},
            // any letter case
            {"C", "c"},
            {"CPP", "cpp"},
            {"Py", "python"},
            {"JSX", "react"},
            {"TsX", "ts"},
            // no row of their own
            {"", "doc"},
            {"h", "doc"},
            {"hpp", "doc"},
            {"cc", "doc"},
            {"scss", "doc"},
            {"less", "doc"},
            {"htm", "doc"},
            {"json", "doc"},
            {"yaml", "doc"},
            {"md", "doc"},
            {"txt", "doc"},
            // only whole keys match
            {"cpp2", "doc"},
            {"jsonc", "doc"},
            {"sh1", "doc"},
            {".py", "doc"},
            {"py ", "doc"},
        };
        // The row name is the extension in quotes, so the empty extension still gets a visible row
        // name ("''"), and "C" and "c" stay two separate rows.
        for (const auto& [extension, icon] : rows)
            QTest::addRow("'%s'", extension) << QString::fromLatin1(extension) << QString::fromLatin1(icon);
    }

    // Runs once per row of mapsExtensions_data. The names given to QFETCH must match the column
    // names added there.
    void mapsExtensions()
    {
        QFETCH(QString, extension);
        QFETCH(QString, icon);
        QCOMPARE(intake::iconName(extension), icon);
    }

    // Every name the table can yield is one of 25 pictures, and each of them is present and valid.
    void everyNameResolvesToAPicture()
    {
        // These are the 30 table keys plus "unknown", which stands for every extension that gives
        // the fallback. Six of them share a name with another key (kts, one of mysql and sql, pl,
        // zsh, bat, tsx), so 31 keys give 25 names.
        const QStringList keys = {
            QStringLiteral("c"),       QStringLiteral("cpp"),   QStringLiteral("cs"),
            QStringLiteral("css"),     QStringLiteral("dart"),  QStringLiteral("go"),
            QStringLiteral("html"),    QStringLiteral("java"),  QStringLiteral("js"),
            QStringLiteral("jsx"),     QStringLiteral("kt"),    QStringLiteral("kts"),
            QStringLiteral("lua"),     QStringLiteral("mysql"), QStringLiteral("sql"),
            QStringLiteral("perl"),    QStringLiteral("pl"),    QStringLiteral("php"),
            QStringLiteral("py"),      QStringLiteral("rb"),    QStringLiteral("rs"),
            QStringLiteral("sass"),    QStringLiteral("sh"),    QStringLiteral("zsh"),
            QStringLiteral("bat"),     QStringLiteral("scala"), QStringLiteral("swift"),
            QStringLiteral("ts"),      QStringLiteral("tsx"),   QStringLiteral("vue"),
            QStringLiteral("unknown"),
        };
        // The set drops duplicate names. A key that starts giving a new name, or stops giving its
        // own, changes the count.
        std::set<QString> names;
        for (const QString& key : keys)
            names.insert(intake::iconName(key));
        // std::set::size returns size_t, and QCOMPARE needs both sides to have the same type.
        QCOMPARE(names.size(), size_t(25));

        intake::FileListDelegate delegate;
        for (const QString& name : names) {
            // The picture must exist in the resource under ":/icons/<name>.svg" and must parse. If
            // either fails, isValid is false and the message names the picture.
            QSvgRenderer renderer(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"));
            QVERIFY2(renderer.isValid(), qPrintable(name));
            // At scale 1.0 the delegate must hand back a 24 by 24 image. Pixel (12, 12) is its
            // centre.
            const QImage icon = delegate.iconPixmap(name, 1.0).toImage();
            QCOMPARE(icon.size(), QSize(24, 24));
            // Something was drawn in the middle of the square.
            QVERIFY2(qAlpha(icon.pixel(12, 12)) > 0, qPrintable(name));
        }
    }

    // An unknown icon name must give a null pixmap, not a blank square, so the caller can tell
    // that nothing was found.
    void aMissingPictureDrawsNothing()
    {
        intake::FileListDelegate delegate;
        QVERIFY(delegate.iconPixmap(QStringLiteral("no-such-icon"), 1.0).isNull());
    }
};

// This test needs a full application rather than a GUI-less one, because it renders pixmaps.
QTEST_MAIN(TestIconName)
#include "tst_iconname.moc"
