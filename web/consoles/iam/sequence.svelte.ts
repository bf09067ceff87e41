// The loading state of a detail page whose calls run one after another: the
// latest run alone stores answers and clears the flag, so a reload started by
// a save never mixes its answers with an older run's.
import { LatestRequest } from '$lib/console/latest';
import { inSequence, type Step } from './iam';

export class SequentialLoad {
  loading = $state(false);
  #latest = new LatestRequest();

  /** Runs the calls in order; answers the failure that ended the run (none when it was overtaken). */
  async run(steps: readonly Step[]): Promise<{ error: unknown } | null> {
    const live = this.#latest.start();
    this.loading = true;
    const failure = await inSequence(steps, live);
    if (!live()) return null;
    this.loading = false;
    return failure;
  }
}
