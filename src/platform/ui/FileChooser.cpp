/*
 * Gets a save path from the installed handler if there is one, otherwise from a modal QFileDialog;
 * both functions share the handler through one function-local static.
 */
#include "platform/ui/FileChooser.h"

#include "platform/ui/Dialog.h"

#include <QFileDialog>

namespace ui {

namespace {

FileChooserHandler& handler()
{
    static FileChooserHandler h;
    return h;
}

} // namespace

void setFileChooserHandler(FileChooserHandler h)
{
    // Replaces the previous handler; passing an empty one brings the dialog back, since
    // ChooseSaveFile tests it on each call.
    handler() = std::move(h);
}

std::optional<std::filesystem::path> ChooseSaveFile(const Dialog* owner, const std::string& title,
    const std::filesystem::path& start, const std::string& filter, const std::string& suffix)
{
    if (handler())
        return handler()(title, start);
    QFileDialog chooser(owner ? owner->window() : nullptr, QString::fromStdString(title),
        QString::fromStdString(start.string()), QString::fromStdString(filter));
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setOption(QFileDialog::DontConfirmOverwrite);
    chooser.setDefaultSuffix(QString::fromStdString(suffix));
    // The emptiness test keeps first() below from running on an empty list.
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(chooser.selectedFiles().first().toStdString());
}

} // namespace ui
