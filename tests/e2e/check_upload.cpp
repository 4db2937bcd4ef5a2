// Reads what an upload left on disk, for the end-to-end test: the local
// Workshop store's one item (item.json, the copied content) and the mod's
// metadata.xml. Prints every mismatch and exits 1 when there is any.
//
//   check_upload --store DIR --settled
//       exit 0 once the store holds one item with a recorded revision
//   check_upload --store DIR --mod DIR --app-id N --name T --directory D
//                --description T --tags A,B --visibility T --version V --change-notes T
//       compare the item and metadata.xml with these values
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QXmlStreamWriter>

namespace {

// A fresh store hands out this id first.
const QString kFirstItemId = QStringLiteral("1000000000000001");

// Filled by expect and expectEqual and printed by main. A failed check does not end the run, so
// later checks must cope with missing data.
QStringList s_Mismatches;

void expect(bool holds, const QString& what)
{
    if (!holds)
        s_Mismatches.append(what);
}

// T is deduced from both values, so they must have the same type: a QString cannot be compared
// with a bare literal here.
template<class T> void expectEqual(const T& actual, const T& expected, const QString& what)
{
    if (actual != expected) {
        QString text;
        // The temporary QDebug is destroyed at the end of this statement, which leaves the text
        // complete for the next line.
        QDebug(&text) << what << "is" << actual << "instead of" << expected;
        s_Mismatches.append(text);
    }
}

// A file that cannot be opened reads as empty, so presence is checked separately: item.json by its
// object, the content by its list of files.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden folders are listed too, so a stray dot folder beside the item shows up as a second entry.
QStringList itemFolders(const QString& store)
{
    return QDir(store + QStringLiteral("/items")).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

QJsonObject readItem(const QString& path)
{
    // Missing or broken JSON ends as an empty object, whose lookups give the defaults of toString,
    // toInt and toArray.
    return QJsonDocument::fromJson(readAll(path)).object();
}

// Every file below folder, as paths relative to it, sorted.
QStringList filesBelow(const QString& folder)
{
    const QDir root(QDir(folder).absolutePath());
    QStringList files;
    // Files in subfolders come out as "data/a.txt". The iterator promises no order, hence the sort
    // before two lists are compared.
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(root.relativeFilePath(it.next()));
    files.sort();
    return files;
}

int visibilityCode(const QString& text)
{
    if (text == QLatin1String("Friends Only"))
        return 1;
    if (text == QLatin1String("Private"))
        return 2;
    // Anything else, a misspelt value included, gives 0, which is also what createItem stores for
    // a new item.
    return 0;
}

// The normal form in which the program writes a mod record.
QByteArray normalMetadata(const QCommandLineParser& args, const QString& id, const QStringList& tags)
{
    // The result is compared byte for byte, so element order, indentation and the XML declaration
    // all count. Tags "A,B" give two empty tag elements with the ids A and B, in that order, after
    // the visibility.
    QByteArray text;
    QXmlStreamWriter writer(&text);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("metadata"));
    writer.writeTextElement(QStringLiteral("name"), args.value(QStringLiteral("name")));
    writer.writeTextElement(QStringLiteral("directory"), args.value(QStringLiteral("directory")));
    writer.writeTextElement(QStringLiteral("id"), id);
    writer.writeTextElement(QStringLiteral("description"), args.value(QStringLiteral("description")));
    writer.writeTextElement(QStringLiteral("version"), args.value(QStringLiteral("version")));
    writer.writeTextElement(QStringLiteral("visibility"), args.value(QStringLiteral("visibility")));
    for (const QString& tag : tags) {
        writer.writeStartElement(QStringLiteral("tag"));
        writer.writeAttribute(QStringLiteral("id"), tag);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return text;
}

bool settled(const QString& store)
{
    const QStringList items = itemFolders(store);
    // No item yet and more than one item both count as not settled.
    if (items.size() != 1)
        return false;
    const QJsonObject item = readItem(QStringLiteral("%1/items/%2/item.json").arg(store, items.first()));
    // An item that merely exists is not enough: createItem writes an empty revisions array, and
    // UpdateJob::commit appends the first entry.
    return !item.value(QStringLiteral("revisions")).toArray().isEmpty();
}

void checkUpload(const QCommandLineParser& args)
{
    const QString store = args.value(QStringLiteral("store"));
    const QString mod = args.value(QStringLiteral("mod"));
    // Skipping empty parts turns an empty --tags into an empty list, not into one empty tag, so it
    // matches an item stored without tags.
    const QStringList tags = args.value(QStringLiteral("tags")).split(QLatin1Char(','), Qt::SkipEmptyParts);

    const QStringList items = itemFolders(store);
    // The id must stay the same number as WorkshopStore::kFirstItemId. The checks below use it
    // too, whatever folder was found.
    expectEqual(items, QStringList { kFirstItemId }, QStringLiteral("the store's item folders"));
    const QString folder = QStringLiteral("%1/items/%2").arg(store, kFirstItemId);
    const QByteArray metadata = readAll(mod + QStringLiteral("/metadata.xml"));

    const QJsonObject item = readItem(folder + QStringLiteral("/item.json"));
    expect(!item.isEmpty(), QStringLiteral("item.json is missing or not a JSON object"));
    expectEqual(item.value(QStringLiteral("appId")).toInt(), args.value(QStringLiteral("app-id")).toInt(),
                QStringLiteral("the application id"));
    expectEqual(item.value(QStringLiteral("title")).toString(), args.value(QStringLiteral("name")),
                QStringLiteral("the title"));
    expectEqual(item.value(QStringLiteral("description")).toString(), args.value(QStringLiteral("description")),
                QStringLiteral("the description"));
    QStringList storedTags;
    for (const QJsonValue& tag : item.value(QStringLiteral("tags")).toArray())
        storedTags.append(tag.toString());
    expectEqual(storedTags, tags, QStringLiteral("the tags"));
    // The default of -1 keeps a missing visibility from passing as 0.
    expectEqual(item.value(QStringLiteral("visibility")).toInt(-1),
                visibilityCode(args.value(QStringLiteral("visibility"))), QStringLiteral("the visibility"));
    // JSON holds the metadata as a string and the file holds bytes, so the string is turned into
    // UTF-8 for an exact comparison.
    expectEqual(item.value(QStringLiteral("metadata")).toString().toUtf8(), metadata,
                QStringLiteral("the item's metadata text (against metadata.xml)"));
    // createItem stores an empty preview name, and an update without a preview leaves it so.
    expectEqual(item.value(QStringLiteral("preview")).toString(), QString(), QStringLiteral("the preview"));
    const QJsonArray revisions = item.value(QStringLiteral("revisions")).toArray();
    // Each commit appends one revision, so a second submission would show here as 2.
    expectEqual(revisions.size(), 1, QStringLiteral("the number of revisions"));
    // at(0) on an empty array gives an undefined value, so a missing revision reads as empty
    // change notes and does not crash.
    expectEqual(revisions.at(0).toObject().value(QStringLiteral("changeNotes")).toString(),
                args.value(QStringLiteral("change-notes")), QStringLiteral("the change notes"));

    // The content is the whole mod folder, metadata.xml with the new id included.
    const QStringList modFiles = filesBelow(mod);
    // Compares the lists both ways; the loop below walks just the mod's files and would not notice
    // an extra one in the content.
    expectEqual(filesBelow(folder + QStringLiteral("/content")), modFiles, QStringLiteral("the content's files"));
    // Uses expect, so that a mismatch names the file without printing its bytes.
    for (const QString& file : modFiles)
        expect(readAll(folder + QStringLiteral("/content/") + file) == readAll(mod + QLatin1Char('/') + file),
               QStringLiteral("the content's %1 differs from the mod's").arg(file));
    // The work folder has to be gone as well. UpdateJob::end removes it after the commit, so this
    // holds only once the job has ended.
    expectEqual(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                QStringList({ QStringLiteral("content"), QStringLiteral("item.json") }),
                QStringLiteral("the item folder's entries"));

    // The same bytes were compared with the item's stored text above, so a match here vouches for
    // both copies.
    expectEqual(metadata, normalMetadata(args, kFirstItemId, tags),
                QStringLiteral("metadata.xml (new id, raised version, tags, visibility)"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser args;
    args.addOption({ QStringLiteral("settled"), QStringLiteral("Only wait for the item to settle.") });
    // The third argument names a value, which makes these options take one; "settled" has none and
    // is a plain flag.
    for (const char* name : { "store", "mod", "app-id", "name", "directory", "description", "tags", "visibility",
                              "version", "change-notes" })
        args.addOption({ QString::fromLatin1(name), QString::fromLatin1(name), QStringLiteral("value") });
    // An unknown option or a missing value ends the program here with a message and exit code 1,
    // the same code as a mismatch.
    args.process(application);

    // This mode prints nothing and looks at no other option than the store, so a script can call
    // it repeatedly until it returns 0.
    if (args.isSet(QStringLiteral("settled")))
        return settled(args.value(QStringLiteral("store"))) ? 0 : 1;

    checkUpload(args);
    QTextStream err(stderr);
    for (const QString& mismatch : qAsConst(s_Mismatches))
        err << "mismatch: " << mismatch << '\n';
    return s_Mismatches.isEmpty() ? 0 : 1;
}
