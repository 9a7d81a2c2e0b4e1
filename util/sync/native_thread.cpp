#include "util/sync/native_thread.h"

#include <memory>
#include <utility>

namespace IXELUtils {
namespace {

struct NativeThreadData {
    NativeThread::Function function;
    void* argument;
};

void* threadProcHandlerMac(void* record) {
    const NativeThreadData data = *std::unique_ptr<NativeThreadData>(static_cast<NativeThreadData*>(record));
    data.function(data.argument);
    return nullptr;
}

}  // namespace

bool NativeThread::createNativeThread(Function function, void* argument, pthread_t* handle) {
    if (!function) return false;
    auto data = std::make_unique<NativeThreadData>(NativeThreadData{function, argument});
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, threadProcHandlerMac, data.get()) != 0) return false;

    static_cast<void>(data.release());  // the thread owns it now
    handle_ = thread;
    if (handle) *handle = thread;
    return true;
}

bool NativeThread::waitForFinish(int* result, bool cancel) {
    if (!handle_) return false;
    if (cancel && pthread_cancel(handle_) == 0) {
        pthread_detach(std::exchange(handle_, {}));
        return true;
    }
    const int error = pthread_join(handle_, nullptr);
    if (error == 0) handle_ = {};
    if (result) *result = error;
    return error == 0;
}

}  // namespace IXELUtils
