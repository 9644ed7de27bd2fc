/*
 * Keeps the process's one message box handler in a function-local static, which starts empty on
 * first use.
 */
#include "platform/ui/MessageBoxHandler.h"

namespace ui {

namespace {

MessageBoxHandler& handlerSlot()
{
    static MessageBoxHandler handler;
    return handler;
}

} // namespace

void setMessageBoxHandler(MessageBoxHandler handler)
{
    handlerSlot() = std::move(handler);
}

const MessageBoxHandler& messageBoxHandler()
{
    return handlerSlot();
}

} // namespace ui
