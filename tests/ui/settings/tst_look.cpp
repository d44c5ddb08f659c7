// The theme: the colour scheme handed over, the cycle of the theme button, and the setting.
#include "core/store/settings.h"
#include "ui/settings/look.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using zorv::ui::Look;

class LookTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsDarkAndCycles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.json");
        zorv::core::Settings settings(path);
        QList<int> schemes;
        Look look(settings, [&](int scheme) { schemes.append(scheme); });
        QCOMPARE(look.theme(), QStringLiteral("dark"));
        QCOMPARE(schemes, QList<int>{Look::DarkScheme});
        QCOMPARE(look.themeHint(), QStringLiteral("Dark theme (click for light theme)"));

        QStringList symbols{look.themeSymbol()}, saved;
        for (int i = 0; i < 3; ++i) {
            look.nextTheme();
            symbols.append(look.themeSymbol());
            saved.append(zorv::core::Settings(path).values().theme);
            if (look.theme() == QLatin1String("system"))
                QCOMPARE(look.themeHint(), QStringLiteral("System theme (click for dark theme)"));
        }
        QCOMPARE(symbols, (QStringList{"moon", "sun", "system", "moon"}));
        QCOMPARE(saved, (QStringList{"light", "system", "dark"}));
        QCOMPARE(schemes, (QList<int>{Look::DarkScheme, Look::LightScheme, Look::SystemScheme, Look::DarkScheme}));
    }

    void ignoresOtherWords()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.json");
        zorv::core::Settings settings(path);
        Look look(settings, {});
        QSignalSpy changed(&look, &Look::themeChanged);
        for (const QString& word : {QStringLiteral("Dark"), QStringLiteral("blue"), QStringLiteral("dark")})
            look.choose(word);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!QFile::exists(path));
        look.choose(QStringLiteral("light"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(Look(*std::make_unique<zorv::core::Settings>(path), {}).theme(), QStringLiteral("light"));
    }
};

QTEST_GUILESS_MAIN(LookTest)
#include "tst_look.moc"
