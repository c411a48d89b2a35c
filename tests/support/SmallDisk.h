#pragma once

#include <QString>

// A tmpfs of a few kilobytes mounted for a test and taken down at its end, for the real thing
// behind a full disk. Mounting needs root; without it mounted() is false and error() says why.
class SmallDisk
{
public:
    explicit SmallDisk(int kilobytes = 8);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    const QString &folder() const { return m_folder; }
    QString filePath(const QString &name) const { return m_folder + QLatin1Char('/') + name; }

    // Writes a filler file until the system says the disk is full; true when it did.
    bool fill();
    // The folder's entries, sorted, for a check that nothing was left behind.
    QStringList entries() const;

private:
    QString m_folder;
    QString m_error;
};
