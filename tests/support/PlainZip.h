// Packages no well-behaved writer makes (more entries than a package may
// hold, entries larger than it may hold), built with libzip itself.
#pragma once

#include "firmware/FWZIP.h"

#include <QByteArray>
#include <QString>

#include <zip.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

// A Deflate ZIP archive of the entries, in memory.
inline QByteArray PlainZip(const std::vector<std::pair<QString, QByteArray>>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(target);
    zip_t* za = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    for (const auto& [name, bytes] : entries) {
        void* copy = std::malloc(std::max<qsizetype>(bytes.size(), 1));
        std::memcpy(copy, bytes.constData(), bytes.size());
        zip_source_t* source = zip_source_buffer(za, copy, bytes.size(), 1);
        const zip_int64_t index = zip_file_add(za, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(za, index, ZIP_CM_DEFLATE, 9);
    }
    zip_close(za);
    QByteArray out;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_open(target) == 0 && zip_source_stat(target, &st) == 0) {
        out.resize(qsizetype(st.size));
        zip_source_read(target, out.data(), st.size);
        zip_source_close(target);
    }
    zip_source_free(target);
    zip_error_fini(&error);
    return out;
}

// The file of a package around a plain ZIP, enciphered with the password.
inline QByteArray PackageAround(QByteArray zip, const QString& password)
{
    const QByteArray header = BuildFWZHeader(zip);
    EncipherFWZPayload(zip, password);
    return header + zip;
}
