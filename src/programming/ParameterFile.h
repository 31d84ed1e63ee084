#pragma once

#include "programming/ParameterSet.h"

namespace qv::programming {

// A ".PRS" parameter file: the instrument it was saved for and its values.
struct ParameterFile {
    QString serie;
    QString ref;
    ParameterSet values; // version, DATAPROG and CLOCK included

    // Writes the keys into path (an older file's other keys stay), in
    // Windows-1252 with CRLF. A name not ending in ".PRS" gets ".PRS".
    bool save(const QString& path, QString* error = nullptr, QString* savedPath = nullptr) const;
    // Reads path; false with the reason when it cannot be read or holds a key
    // that is no parameter of the window, or a value that is not a number.
    bool load(const QString& path, QString* error);

    // Empty when every value the file gives for the model is legal there and
    // the file is for that model; otherwise the first reason it is refused.
    QString validate(const QString& ref, const ModelInfo& model) const;
};

// The file name proposed for an instrument: Ref + cleaned serial + ".PRS".
QString proposedFileName(const QString& ref, const QString& serie);

} // namespace qv::programming
