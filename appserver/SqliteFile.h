#pragma once

#include "TarvelAppServiceExport.h"

#include <string>

namespace tarvel::appserver {

// The folder part of a file's path ("." for a bare name).
TARVEL_APPSERVICE_EXPORT std::string folderOf(const std::string &path);

// A new SQLite database is built in a file of its own beside the target and given the target's
// name only when complete, so that a failed init leaves no half-made database. An existing
// database is never replaced this way: a serve holding it would see another file in its place.
class TARVEL_APPSERVICE_EXPORT NewSqliteFile
{
public:
    // Makes an empty file, readable by its owner only, beside `target`.
    explicit NewSqliteFile(std::string target);
    // Removes the file and SQLite's log beside it unless placed.
    ~NewSqliteFile();
    NewSqliteFile(const NewSqliteFile &) = delete;
    NewSqliteFile &operator=(const NewSqliteFile &) = delete;

    const std::string &path() const { return m_path; }
    // Gives the file the target's name (every connection to it closed); refuses when a file
    // has appeared there meanwhile.
    void place();

private:
    std::string m_target;
    std::string m_path;
    bool m_placed = false;
};

} // namespace tarvel::appserver
