/*
 * Checks the text the client gives for each Workshop result code, by calling
 * convert_eresult_to_string() and comparing whole strings. One test runs through a range of codes
 * against texts that expectedText() builds from a table; a second compares a few codes with
 * sentences written out by hand; a third installs a translator and looks at both the answers and
 * the texts it was asked for. The client is never started, since the conversion needs no running
 * Workshop. The tests use one shared instance, which is destroyed once after the last of them.
 */
#include "workshop/steamwrapper.h"
#include "workshoptestsupport.h"

#include <QSet>
#include <QTest>

namespace {

// The Workshop's wording of each code that has one, kept apart from the client's own table
// so that a change to either of them shows.
const struct
{
    // Codes without a row fall through to the unknown form in expectedText(), as 2 and 4 do. 1 and
    // 46 are missing here because their texts carry no number and are handled there first.
    int32_t code;
    // Goes into the expected sentence letter for letter, so even a spelling or a comma that
    // differs from the client's makes a row fail.
    const char* text;
} s_ExpectedFixedTexts[] = {
    { 3, "No network connection" },
    { 5, "Invalid password" },
    { 6, "User logged in elsewhere" },
    { 7, "Protocol version is incorrect" },
    { 8, "Incorrect parameter" },
    { 9, "File not found" },
    { 10, "System is currently busy" },
    { 11, "Invalid state" },
    { 12, "Invalid name" },
    { 13, "Invalid email" },
    { 14, "Name must be unique" },
    { 15, "Access is denied" },
    { 16, "Operation timed out" },
    { 17, "You are banned" },
    { 18, "Account not found" },
    { 19, "SteamId is invalid" },
    { 20, "Requested service is unavailable" },
    { 21, "User is not logged in" },
    { 22, "Request is currently pending" },
    { 23, "Encryption process failed" },
    { 24, "Insufficient privileges" },
    { 25, "Limit exceeded" },
    { 26, "Access has been revoked" },
    { 27, "Access has expired" },
    { 28, "Access already redeemed" },
    { 29, "Duplicate request" },
    { 30, "Already owned" },
    { 31, "IP address not found" },
    { 32, "Failed to write change" },
    { 33, "Failed to acquire access lock" },
    { 34, "Logon session replaced" },
    { 35, "Connection failed" },
    { 36, "Connection handshake failed" },
    { 37, "I/O failure" },
    { 38, "Remote disconnect has occured" },
    { 39, "Shopping cart not found" },
    { 40, "Operation was blocked" },
    { 41, "Operation was ignored" },
    { 42, "Nothing matching the request was found" },
    { 43, "Your account is disabled" },
    { 44, "Service is currently read-only" },
    { 45, "Feature not available" },
    { 47, "Content version mismatch" },
    { 48, "Current CM cannot perform service" },
    { 49, "User logged in elsewhere, cached login failed" },
    { 50, "User logged in elsewhere, please wait..." },
    { 51, "Operation was paused / suspended due to a running operation" },
    { 52, "Operation was cancelled" },
    { 53, "Data is corrupt" },
    { 54, "Out of disk space" },
    { 55, "Remote processing failed" },
    { 56, "Password is not set on the server" },
    { 57, "External account not linked to Steam" },
    { 58, "PSN ticket is invalid" },
    { 59, "External account linked to another account" },
    { 60, "Conflict between local and remote files" },
    { 61, "Illegal password" },
    { 62, "New value is unchanged" },
    { 63, "Two-factor authentication failed" },
    { 64, "New password illegal" },
    { 65, "Invalid authorization code" },
    { 66, "Login failed due to two-factor authentication" },
    { 67, "Hardware incapable of IPT" },
    { 68, "IPT initialization error" },
    { 69, "Operation failed due to parental control restrictions" },
    { 70, "Error in Facebook query" },
    { 71, "Login denied due to authorization code expiration" },
    { 72, "Login restricted by IP" },
    { 73, "Your account is in lockdown" },
    { 74, "Login denied, email verification required" },
    { 75, "No matching URL" },
    { 76, "Failed to parse due to missing field" },
    { 77, "Must re-enter password" },
    { 78, "Value out of range" },
    { 79, "Catastrophic failure" },
    { 80, "The requested service has been disabled" },
    { 81, "Specified CEG files are not valid" },
    { 82, "Device not allowed to perform action" },
    { 83, "The requested action is unavailble in your region" },
    { 84, "Rating limit exceeded, try again later" },
    { 85, "Two-factor authentication login required" },
    { 86, "Item could not be accessed because it was deleted" },
    { 87, "Login attempt failed due to throttling" },
    { 88, "Two-factor authentication code mismatch" },
    { 89, "Two factor activation code mismatch" },
    { 90, "Account is associated with multiple partners" },
    { 91, "Data could not be modified" },
    { 92, "Account does not have a mobile device associated with it" },
    { 93, "Time value is out of sync" },
    { 94, "SMS code mismatch" },
    { 95, "Too many accounts trying to access resource" },
    { 96, "Too many changes made to this account" },
    { 97, "Too many changes made to this phone" },
    { 98, "Failed to refund payment" },
    { 99, "Failed to send email" },
    { 100, "Unable to perform operation, payment not settled" },
    { 101, "Captcha input required" },
    { 102, "Game server login token is banned" },
    { 103, "Game server login is denied" },
    { 104, "Requested operation is invalid" },
    { 105, "IP address has been banned from taking this action" },
    { 106, "Token has expired due to inactivity" },
};

// Builds the sentence the client should return. 1 and 46 have a form without a number; a code in
// the table gives, for 9, "Error (9) - File not found"; others, such as 4 or -1, give "Error (4) -
// Unknown error" and "Error (-1) - Unknown error".
QString expectedText(int32_t code)
{
    if (code == 1)
        return QStringLiteral("Success");
    if (code == 46)
        return QStringLiteral("Success (administrator");
    for (const auto& entry : s_ExpectedFixedTexts) {
        // The second arg() fills %2 because the first has already used up %1.
        if (entry.code == code)
            return QStringLiteral("Error (%1) - %2").arg(code).arg(QLatin1String(entry.text));
    }
    return QStringLiteral("Error (%1) - Unknown error").arg(code);
}

} // namespace

class SteamResultTextsTest : public QObject
{
    Q_OBJECT

private slots:
    // Once for the whole class, not per test: the tests only ask the client for texts, so they can
    // share the same one.
    void cleanupTestCase() { SteamWrapper::DestroyInstance(); }

    void everyCodeHasItsText_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("expected");
        // The range goes one past the last table entry, 106, at the top and below zero at the
        // bottom, which makes 109 rows with the gaps at 2 and 4 among them.
        for (int32_t code = -1; code <= 107; ++code)
            QTest::addRow("%d", code) << int(code) << expectedText(code);
        // Both ends of the type have their sentence written out, minus sign included, so a code
        // cut short or read as unsigned would show.
        QTest::addRow("int32 min") << int(INT32_MIN) << QStringLiteral("Error (-2147483648) - Unknown error");
        QTest::addRow("int32 max") << int(INT32_MAX) << QStringLiteral("Error (2147483647) - Unknown error");
    }

    void everyCodeHasItsText()
    {
        QFETCH(int, code);
        QFETCH(QString, expected);
        SteamWrapper* client = SteamWrapper::GetInstance();
        QCOMPARE(client->convert_eresult_to_string(EResult(code)), expected);
        // The same code always gives the same text.
        QCOMPARE(client->convert_eresult_to_string(EResult(code)), expected);
    }

    void spotChecks_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lowest fixed") << 3 << QStringLiteral("Error (3) - No network connection");
        QTest::newRow("gap 4") << 4 << QStringLiteral("Error (4) - Unknown error");
        QTest::newRow("own spelling") << 38 << QStringLiteral("Error (38) - Remote disconnect has occured");
        QTest::newRow("highest fixed") << 106 << QStringLiteral("Error (106) - Token has expired due to inactivity");
        QTest::newRow("minus one") << -1 << QStringLiteral("Error (-1) - Unknown error");
    }

    // Written out in full, so the table above cannot hide a fault in the way it builds texts.
    void spotChecks()
    {
        QFETCH(int, code);
        QFETCH(QString, expected);
        QCOMPARE(SteamWrapper::GetInstance()->convert_eresult_to_string(EResult(code)), expected);
    }

    // A catalogue can change the four forms, in the QObject context, but none of the
    // Workshop's own wordings: those never even ask to be translated.
    void onlyTheFourFormsAreTranslated()
    {
        WorkshopTest::RecordingTranslator translator;
        // Each key is the context, a bar and the source text; the placeholders stay in the
        // translation so that the number and the wording still have a place.
        translator.m_Translations = {
            { QStringLiteral("QObject|Success"), QStringLiteral("Erfolg") },
            { QStringLiteral("QObject|Success (administrator"), QStringLiteral("Erfolg (Verwalter") },
            { QStringLiteral("QObject|Error (%1) - %2"), QStringLiteral("Fehler %1: %2") },
            { QStringLiteral("QObject|Error (%1) - Unknown error"), QStringLiteral("Fehler %1: unbekannt") },
        };
        QVERIFY(QCoreApplication::installTranslator(&translator));
        // Without this, the question would stay in the list and the final comparison of sets would
        // fail on an entry that is no key.
        translator.m_Asked.clear(); // the application's own question on installing it
        SteamWrapper* client = SteamWrapper::GetInstance();

        QCOMPARE(client->convert_eresult_to_string(EResultOk), QStringLiteral("Erfolg"));
        QCOMPARE(client->convert_eresult_to_string(EResultAdministratorOk), QStringLiteral("Erfolg (Verwalter"));
        // Code 3 shows both halves: the form around it is translated, the wording put in for %2
        // stays English.
        QCOMPARE(client->convert_eresult_to_string(EResultNoConnection),
                 QStringLiteral("Fehler 3: No network connection"));
        QCOMPARE(client->convert_eresult_to_string(EResult(-7)), QStringLiteral("Fehler -7: unbekannt"));

        // The answers are not needed here; the run only makes every wording pass through the
        // client, so that one sent for translation would be recorded.
        for (int32_t code = -1; code <= 107; ++code)
            client->convert_eresult_to_string(EResult(code));
        // The error forms are asked for again and again, so the list is turned into a set first.
        QSet<QString> asked(translator.m_Asked.cbegin(), translator.m_Asked.cend());
        const QStringList keys = translator.m_Translations.keys();
        // Equality works both ways: each of the four forms was asked for, and nothing else was.
        QCOMPARE(asked, QSet<QString>(keys.cbegin(), keys.cend()));
    }
};

QTEST_MAIN(SteamResultTextsTest)
#include "tst_steamresulttexts.moc"
