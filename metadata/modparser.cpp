#include "modparser.h"

#include "window/mainwindow.h"

#include <QDomDocument>

QString ModParser::s_ParseMetadataResult;

void ModParser::ModDescriptor::SaveMetadata()
{
    MainWindow::GetWindow()->NotifyMetadataUpdated();
}

void ModParser::ModDescriptor::IncrementVersion()
{
    modify_version(+1);
}

void ModParser::ModDescriptor::DecrementVersion()
{
    modify_version(-1);
}

void ModParser::ModDescriptor::modify_version(int) { }

bool ModParser::ParseMetadata(QString, ModDescriptor&)
{
    return false;
}

QString ModParser::GetParseMetadataResult()
{
    return s_ParseMetadataResult;
}

bool ModParser::validate_metadata_file(QString, QDomDocument&)
{
    return false;
}
