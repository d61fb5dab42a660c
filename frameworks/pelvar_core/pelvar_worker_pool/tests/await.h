// Test helper: waits for a job's outcome on the calling thread.
#pragma once

#include "async/local_executor.h"
#include "pelvar_worker_pool/job_handle.h"

namespace pelvar_worker_pool {

template <class T>
typename JobHandle<T>::Output await_job(JobHandle<T> handle) {
  return async::block_on(async::Future<typename JobHandle<T>::Output>(std::move(handle)));
}

}  // namespace pelvar_worker_pool
