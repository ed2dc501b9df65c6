// Dolphin's thumbnails of our document types: a KIO thumbnail plug-in that runs the installed
// `vistrel thumbnail` and hands back the PNG it writes.
#pragma once

#include <KIO/ThumbnailCreator>

class VistrelThumbnailCreator : public KIO::ThumbnailCreator {
    Q_OBJECT
public:
    VistrelThumbnailCreator(QObject* parent, QVariantList const& arguments);
    KIO::ThumbnailResult create(KIO::ThumbnailRequest const& request) override;
};
