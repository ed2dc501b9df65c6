// The document is drawn by `vistrel thumbnail` in a child process, not in KIO's worker: a hostile
// document meets the same containment, time and memory budget as from any other desktop, and a
// crash costs one thumbnail, not the worker. The program is the one installed with this plug-in:
// the plug-in sits in ROOT/lib/<multiarch>/qt5/plugins/kf5/thumbcreator/, the command in ROOT/bin/.
#include "VistrelThumbnailCreator.h"

#include <KPluginFactory>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <dlfcn.h>

K_PLUGIN_CLASS_WITH_JSON(VistrelThumbnailCreator, "vistrelthumbnail.json")

namespace {

// Longer than the command's own budget for a document, so that it is the one that gives up.
constexpr int childTimeoutMilliseconds = 60000;

QString installedCommand()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void const*>(&installedCommand), &info) == 0 || !info.dli_fname)
        return {};
    QDir folder = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir();
    // thumbcreator, kf5, plugins, qt5, <multiarch>, lib: six folders up is the install's root.
    QString const root = folder.absoluteFilePath(QStringLiteral("../../../../../.."));
    QString const command = QDir::cleanPath(root + QStringLiteral("/bin/vistrel"));
    return QFileInfo(command).isExecutable() ? command : QString();
}

}

VistrelThumbnailCreator::VistrelThumbnailCreator(QObject* parent, QVariantList const& arguments)
    : KIO::ThumbnailCreator(parent, arguments)
{
}

KIO::ThumbnailResult VistrelThumbnailCreator::create(KIO::ThumbnailRequest const& request)
{
    if (!request.url().isLocalFile())
        return KIO::ThumbnailResult::fail();
    QString const command = installedCommand();
    QTemporaryDir folder;
    if (command.isEmpty() || !folder.isValid())
        return KIO::ThumbnailResult::fail();
    qreal const scale = std::max<qreal>(1, request.devicePixelRatio());
    int const side = std::clamp(int(std::lround(std::max(request.targetSize().width(), request.targetSize().height()) * scale)), 1, 4096);
    QString const output = folder.filePath(QStringLiteral("thumbnail.png"));

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardOutputFile(QProcess::nullDevice());
    // The path is one argument, after "--": a name that starts with '-' is still a file.
    child.start(command, { QStringLiteral("thumbnail"), QStringLiteral("-s"), QString::number(side), QStringLiteral("--"),
                             request.url().toLocalFile(), output });
    if (!child.waitForStarted() || !child.waitForFinished(childTimeoutMilliseconds)) {
        child.kill();
        child.waitForFinished();
        return KIO::ThumbnailResult::fail();
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return KIO::ThumbnailResult::fail();
    QImage image(output, "PNG");
    if (image.isNull())
        return KIO::ThumbnailResult::fail();
    image.setDevicePixelRatio(scale);
    return KIO::ThumbnailResult::pass(image);
}

#include "VistrelThumbnailCreator.moc"
