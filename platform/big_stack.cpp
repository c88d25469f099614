// A thread with a large stack for the interpreter.
#include "platform/big_stack.hpp"

#include <pthread.h>

#include <exception>

namespace platform {
namespace {

struct Job {
    const std::function<void()>* body;
    std::exception_ptr failure;
};

void* run_job(void* argument) {
    auto* job = static_cast<Job*>(argument);
    try {
        (*job->body)();
    } catch (...) {
        job->failure = std::current_exception();
    }
    return nullptr;
}

}  // namespace

void run_on_big_stack(const std::function<void()>& body) {
    Job job{&body, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kInterpreterStackBytes);
    pthread_t thread;
    bool started = pthread_create(&thread, &attributes, run_job, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (started)
        pthread_join(thread, nullptr);
    else
        run_job(&job);  // no room for a big stack: run here
    if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace platform
