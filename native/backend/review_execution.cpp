/*
 * Turns the input of a confirmed review into a job for the queue's worker, and gives the queue's
 * installer-package preparation the shape review preparation calls. The review is not part of the
 * input: the worker claims it by token through the `take_review` callback. Results, progress and
 * cleanup come back through callbacks built on one guard, so they carry the same token, request id
 * and control.
 */
#include "native/backend/review_execution.h"

#include "native/queue/msi_preparation.h"
#include "native/queue/review_worker.h"

namespace orvane::backend {
namespace {

queue::ExecutionJob execution_job(ExecutionInput input) {
  // Shared by the callbacks; its destructor answers when the worker never sent a result.
  auto guard = std::make_shared<ExecutionGuard>(std::move(input.guard));
  // A reference into the guard, but the `[shared]` captures below copy the pointer itself, so
  // those callbacks keep the backend state alive on their own.
  const std::shared_ptr<BackendShared>& shared = guard->shared();
  queue::ExecutionJob job;
  job.token = guard->token();
  job.control = guard->control();
  job.request_id = guard->request_id();
  job.state_folder = std::move(input.folders.data_dir);
  job.cache_folder = std::move(input.folders.cache_dir);
  job.settings = std::move(input.settings);
  job.settings_tag = std::move(input.settings_label);
  job.http = std::move(input.http);
  job.source = std::move(input.source);

  queue::ExecutionHost& host = job.host;
  host.take_review = [shared](std::string_view token) -> tl::expected<planning::PreparedReview, errors::ReviewError> {
    if (!shared->reviews) return errors::fail(errors::ReviewError::StoreUnavailable);
    return shared->reviews->take_review(token);
  };
  host.active_slots = shared->reviews ? shared->reviews->active_slots() : nullptr;
  // Token and request id are copied into the callback because `job` itself is moved on to the
  // worker.
  host.push_progress = [shared, token = job.token, request_id = job.request_id](std::string_view app,
                                                                                 const OperationStage& stage) {
    emit_operation_progress(*shared, BackendEvent::OperationProgress{token, request_id, std::string(app), stage});
  };
  host.mark_result_sent = [guard] { guard->mark_finished(); };
  // Token, request id and control are all compared before the slot is emptied, so a late call
  // leaves a newer operation in place.
  host.clear_active_operation = [guard] {
    clear_active_operation(*guard->shared(), guard->request_id(), guard->token(), guard->control());
  };
  host.emit_finished = [guard](queue::ExecutionOutcome outcome) {
    emit_event(*guard->shared(),
               BackendEvent{BackendEvent::ExecutionFinished{guard->token(), guard->request_id(), std::move(outcome)}});
  };
  return job;
}

}  // namespace

void fill_review_execution(BackendWorkers& workers, ExecutionServices services) {
  // One constant set of services is shared by every run and by every copy of the worker function.
  // `msi` must be set, since each run dereferences it.
  auto held = std::make_shared<const ExecutionServices>(std::move(services));
  workers.execute_review = [held](ExecutionInput input) {
    queue::WorkerServices worker{queue::QueueServices{held->machine, *held->msi, held->execute_portable}, held->now,
                                 held->random};
    queue::execute_review(worker, execution_job(std::move(input)));
  };
}

MsiTargetPreparer msi_target_preparer(platform::Machine machine, RandomSource random) {
  return [machine = std::move(machine), random = std::move(random)](
             const catalog::CatalogApp& app, const planning::VerifiedArtifact& package,
             const planning::PlanningContext& context, const std::string& cache_dir, const HttpClientHandle& http,
             const ReleaseSourceHandle& source, const CancelCheck& cancel) {
    return queue::prepare_msi_target(machine, queue::MsiPreparationInputs{app.id, package, context, cache_dir, http,
                                                                          source, cancel, random});
  };
}

}  // namespace orvane::backend
