// test-needs: keyring
#include "base/wipe.h"
#include "core/secrets/secret_store.h"

#include <QTest>

#include <algorithm>

#include <libsecret/secret.h>

using zorv::core::SecretStore;
using zorv::core::windowsSecrets;

namespace {

// Writes an item the way another program could: this program's schema and a target
// attribute, straight through libsecret, without the store's size check.
void keepByAnotherHand(const QByteArray& target, const QByteArray& bytes)
{
    SecretSchema schema{};
    schema.name = "zorv.Secret";
    schema.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    QVERIFY2(service, error ? error->message : "no service");
    GHashTable* attributes = secret_attributes_build(&schema, "target", target.constData(), nullptr);
    SecretValue* value = secret_value_new(bytes.constData(), bytes.size(), "application/octet-stream");
    const gboolean stored = secret_service_store_sync(
        service, &schema, attributes, SECRET_COLLECTION_DEFAULT, target.constData(), value, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    QVERIFY2(stored, error ? error->message : "not stored");
}

// The blocks zeroed while the watcher is set, each with whether it really reads as zeros.
std::vector<std::pair<qint64, bool>> wipedBlocks;

void noteWipe(const void* block, qint64 length)
{
    const auto* bytes = static_cast<const char*>(block);
    wipedBlocks.emplace_back(length, std::all_of(bytes, bytes + length, [](char c) { return c == 0; }));
}

} // namespace

class SecretStoreTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SecretStore> store = windowsSecrets(QStringLiteral("ZORV Devozid"));

private Q_SLOTS:
    void init()
    {
        const auto names = store->names();
        QVERIFY2(names.ok(), names.ok() ? "" : names.error().message.c_str());
        for (const QString& name : names.value())
            QVERIFY(store->erase(name).ok());
    }

    void aKeptSecretIsReadFoundListedAndErased()
    {
        const QByteArray bytes("pass\0word\xff\x01", 11);
        const QByteArray before = bytes;
        QVERIFY(store->keep(QStringLiteral("kvm:0a1b2c3d"), bytes).ok());
        QCOMPARE(bytes, before);

        const auto read = store->read(QStringLiteral("kvm:0a1b2c3d"));
        QVERIFY(read.ok());
        QVERIFY(read->has_value());
        QCOMPARE(**read, before);
        QCOMPARE(store->find(QStringLiteral("kvm:0a1b2c3d")), before);
        QCOMPARE(store->names().value(), QStringList{QStringLiteral("kvm:0a1b2c3d")});

        QVERIFY(store->erase(QStringLiteral("kvm:0a1b2c3d")).ok());
        QVERIFY(!store->read(QStringLiteral("kvm:0a1b2c3d")).value().has_value());
        QVERIFY(store->names().value().isEmpty());
    }

    void theCopiesOfASecretAreZeroed()
    {
        const QByteArray bytes(1234, 's');
        wipedBlocks.clear();
        zorv::base::setWipeWatcher(noteWipe);
        QVERIFY(store->keep(QStringLiteral("kvm:0a1b2c3d"), bytes).ok());
        const auto kept = wipedBlocks;
        wipedBlocks.clear();
        QCOMPARE(store->find(QStringLiteral("kvm:0a1b2c3d")), bytes);
        const auto found = wipedBlocks;
        zorv::base::setWipeWatcher(nullptr);

        const std::vector<std::pair<qint64, bool>> oneBlock{{1234, true}};
        QCOMPARE(kept, oneBlock);
        QCOMPARE(found, oneBlock);
    }

    void keepingAgainReplacesAndForgetDeletes()
    {
        QVERIFY(store->keep(QStringLiteral("action:7:a1"), "first").ok());
        QVERIFY(store->keep(QStringLiteral("action:7:a1"), "second").ok());
        QCOMPARE(store->find(QStringLiteral("action:7:a1")), QByteArray("second"));
        QCOMPARE(store->names().value().size(), 1);

        store->forget(QStringLiteral("action:7:a1"));
        QVERIFY(store->find(QStringLiteral("action:7:a1")).isEmpty());
    }

    void aNameNeverKeptIsAbsentNotAFailure()
    {
        const auto read = store->read(QStringLiteral("app password"));
        QVERIFY(read.ok());
        QVERIFY(!read->has_value());
        QVERIFY(store->find(QStringLiteral("app password")).isEmpty());
        QVERIFY(store->erase(QStringLiteral("app password")).ok());
        store->forget(QStringLiteral("app password"));
    }

    void sizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("kept");
        QTest::newRow("empty") << 0 << false;
        QTest::newRow("one byte") << 1 << true;
        QTest::newRow("2560 bytes") << 2560 << true;
        QTest::newRow("2561 bytes") << 2561 << false;
    }

    void sizes()
    {
        QFETCH(int, size);
        QFETCH(bool, kept);
        const QByteArray bytes(size, 'k');
        const auto result = store->keep(QStringLiteral("sign-in-pacing"), bytes);
        QCOMPARE(result.ok(), kept);
        const auto read = store->read(QStringLiteral("sign-in-pacing"));
        QVERIFY(read.ok());
        if (kept) {
            QCOMPARE(read->value_or(QByteArray()), bytes);
        } else {
            QCOMPARE(result.error().code, std::string("secrets"));
            QCOMPARE(result.error().message, std::string("What was to be kept is not of a size the system keeps."));
            QVERIFY(!read->has_value());
        }
    }

    void aSecretTooLargeToKeepReadsAsEmpty()
    {
        keepByAnotherHand("ZORV Devozid: kvm:00000001", QByteArray(3000, 'x'));
        QVERIFY(store->find(QStringLiteral("kvm:00000001")).isEmpty());
        const auto read = store->read(QStringLiteral("kvm:00000001"));
        QVERIFY(read.ok());
        QVERIFY(read->has_value());
        QVERIFY(read->value().isEmpty());
    }

    void namesMatchThePrefixWithoutRegardToCase()
    {
        keepByAnotherHand("zorv devozid: x", "1");
        keepByAnotherHand("ZORV Devozid-old: y", "1");
        QVERIFY(store->keep(QStringLiteral("app password established"), "1").ok());
        const auto other = windowsSecrets(QStringLiteral("Other"));
        QVERIFY(other->keep(QStringLiteral("z"), "1").ok());

        QStringList names = store->names().value();
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("app password established"), QStringLiteral("x")}));
        QCOMPARE(other->names().value(), QStringList{QStringLiteral("z")});
        QVERIFY(other->erase(QStringLiteral("z")).ok());
    }

    // Reading every entry of a kind at once gives what find gives for each of them, and no
    // more: not another kind, not a name find would not match, and every secret the service
    // handed over zeroed, the ones left out too.
    void allOfAKindAreFoundTogether()
    {
        const auto none = store->findAll(QStringLiteral("kvm:"));
        QVERIFY(none.ok());
        QVERIFY(none->isEmpty());

        QVERIFY(store->keep(QStringLiteral("kvm:00000001"), QByteArray("one\0", 4)).ok());
        QVERIFY(store->keep(QStringLiteral("kvm:00000002"), "two").ok());
        QVERIFY(store->keep(QStringLiteral("action:7:a1"), "text").ok());
        keepByAnotherHand("ZORV Devozid: kvm:00000003", QByteArray(3000, 'x'));
        keepByAnotherHand("zorv devozid: kvm:00000004", "other case");
        const auto other = windowsSecrets(QStringLiteral("Other"));
        QVERIFY(other->keep(QStringLiteral("kvm:00000005"), "other program").ok());

        wipedBlocks.clear();
        zorv::base::setWipeWatcher(noteWipe);
        const auto all = store->findAll(QStringLiteral("kvm:"));
        const auto wiped = wipedBlocks;
        zorv::base::setWipeWatcher(nullptr);
        QVERIFY(other->erase(QStringLiteral("kvm:00000005")).ok());

        QVERIFY(all.ok());
        const QHash<QString, QByteArray> expected{{QStringLiteral("kvm:00000001"), QByteArray("one\0", 4)},
            {QStringLiteral("kvm:00000002"), "two"}, {QStringLiteral("kvm:00000003"), QByteArray()}};
        QCOMPARE(*all, expected);
        for (auto at = expected.begin(); at != expected.end(); ++at)
            QCOMPARE(store->find(at.key()), at.value());
        // The service's copy of each item handed over, taken or left out, reads as zeros.
        QVERIFY(std::all_of(wiped.begin(), wiped.end(), [](const auto& block) { return block.second; }));
        for (const qint64 length : {4, 3, 4, 3000, 10, 13})
            QVERIFY2(std::count(wiped.begin(), wiped.end(), std::pair<qint64, bool>(length, true)) > 0,
                qPrintable(QString::number(length)));
    }
};

QTEST_GUILESS_MAIN(SecretStoreTest)
#include "tst_secret_store.moc"
