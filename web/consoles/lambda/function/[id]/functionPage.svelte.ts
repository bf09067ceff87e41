// The state of one function page, shared by its three tabs so that switching
// tabs loads nothing again: the configuration once per function, the
// connections once per function, the metrics once per function and range.
import type { CloudWatchClient, Statistic } from '@aws-sdk/client-cloudwatch';
import type { FunctionConfiguration, LambdaClient } from '@aws-sdk/client-lambda';
import { loadMetricSeries } from '$lib/aws/metrics';
import { runAction } from '$lib/console/actions';
import { errorMessage } from '$lib/console/errors';
import { LatestRequest, ResourceScope } from '$lib/console/latest';
import { DAY, type MetricPoint } from '$lib/format/metrics';
import { loadConnections, type ServiceConnection } from '../../connections';
import {
  deleteFunction,
  envRowsOf,
  functionNameOf,
  generalSettingsOf,
  getConfiguration,
  invokeFunction,
  updateEnvironment,
  updateGeneral,
  type EnvRow,
  type InvokeResult
} from '../../functions';
import { addToHistory, readHistory, removeFromHistory, writeHistory, type HistoryEntry } from '../../history';

export type FunctionTab = 'invoke' | 'configuration' | 'metrics';

export const FUNCTION_TABS: readonly { id: FunctionTab; label: string }[] = [
  { id: 'invoke', label: 'Invoke' },
  { id: 'configuration', label: 'Configuration' },
  { id: 'metrics', label: 'Metrics' }
];

export const FUNCTION_CHARTS: readonly { title: string; metricName: string; statistic: Statistic }[] = [
  { title: 'Invocations (Sum)', metricName: 'Invocations', statistic: 'Sum' },
  { title: 'Errors (Sum)', metricName: 'Errors', statistic: 'Sum' },
  { title: 'Duration (Avg ms)', metricName: 'Duration', statistic: 'Average' },
  { title: 'Throttles (Sum)', metricName: 'Throttles', statistic: 'Sum' }
];

export class FunctionPageState {
  /** The last configuration the service answered for the function. */
  config = $state.raw<FunctionConfiguration | null>(null);
  /**
   * Where the configuration's load stands. The editors replace the function's
   * settings and its whole set of variables: they are offered only once the
   * configuration they start from is there, never before it or after a failed load.
   */
  configLoad = $state<'loading' | 'loaded' | 'failed'>('loading');
  error = $state('');
  message = $state('');
  tab = $state<FunctionTab>('invoke');

  payload = $state('{}');
  result = $state.raw<InvokeResult | null>(null);
  invoking = $state(false);
  history = $state.raw<readonly HistoryEntry[]>(readHistory());
  historyCollapsed = $state(false);

  editing = $state(false);
  /** A save of the general settings or the variables is on its way: the editors wait for it. */
  saving = $state(false);
  memory = $state<number | null>(128);
  timeout = $state<number | null>(3);
  handler = $state('');

  envEditing = $state(false);
  envRows = $state<EnvRow[]>([]);

  connections = $state.raw<ServiceConnection[]>([]);
  connectionsLoading = $state(false);
  /** The function the connections were last loaded for. */
  connectionsFor = $state<string | null>(null);

  range = $state(DAY);
  metricsLoading = $state(false);
  series = $state.raw<MetricPoint[][]>(FUNCTION_CHARTS.map(() => []));
  #metricsLoaded = '';
  #metricsRequest = new LatestRequest();
  #configRequest = new LatestRequest();
  #scope = new ResourceScope();

  #param: () => string;

  /** `param`: the route's function parameter (a name or an ARN), read when needed. */
  constructor(param: () => string) {
    this.#param = param;
  }

  get param(): string {
    return this.#param();
  }

  /** Taken as an action starts: true while the page still shows the function it showed then. */
  claim(): () => boolean {
    return this.#scope.claim();
  }

  /** The page is gone (another function has a page of its own): an action still on its way changes nothing when it answers. */
  leave(): void {
    this.#scope.move();
  }

  /** The editors may start: what they replace has loaded. */
  get editable(): boolean {
    return this.config !== null;
  }

  async loadConfiguration(lambda: LambdaClient, name: string): Promise<void> {
    const current = this.#configRequest.start();
    if (this.config === null) this.configLoad = 'loading';
    try {
      const config = await getConfiguration(lambda, name);
      if (!current()) return;
      this.config = config;
      this.configLoad = 'loaded';
      // Values being edited are the user's: a configuration arriving later leaves them.
      if (!this.editing) ({ memory: this.memory, timeout: this.timeout, handler: this.handler } = generalSettingsOf(config));
    } catch (e) {
      if (!current()) return;
      this.error = errorMessage(e);
      if (this.config === null) this.configLoad = 'failed';
    }
  }

  /** Opens "General Configuration" for editing, once the configuration is there. */
  editGeneral(): void {
    if (this.editable && !this.saving) this.editing = true;
  }

  /** Runs the function with the payload; the payload joins the history before anything is sent. */
  async invoke(lambda: LambdaClient | null): Promise<void> {
    const name = this.param;
    if (!lambda || name === '' || this.invoking) return;
    const payload = this.payload;
    const history = addToHistory(this.history, payload, name);
    if (history !== this.history) {
      this.history = history;
      writeHistory(history);
    }
    this.invoking = true;
    this.result = null;
    try {
      this.result = await invokeFunction(lambda, name, payload);
    } catch (e) {
      this.result = { response: '', functionError: errorMessage(e) };
    } finally {
      this.invoking = false;
    }
  }

  forget(id: string): void {
    this.history = removeFromHistory(this.history, id);
    writeHistory(this.history);
  }

  saveGeneral(lambda: LambdaClient | null): Promise<boolean> {
    const name = this.param;
    if (!lambda || name === '' || !this.editable || !this.editing || this.saving) return Promise.resolve(false);
    const settings = { memory: this.memory, timeout: this.timeout, handler: this.handler };
    return runAction(
      this,
      async () => {
        this.config = await updateGeneral(lambda, name, settings);
        this.editing = false;
        return 'Configuration updated.';
      },
      { busy: (running) => (this.saving = running) }
    );
  }

  editEnvironment(): void {
    if (!this.editable || this.saving) return;
    this.envRows = envRowsOf(this.config);
    this.envEditing = true;
  }

  saveEnvironment(lambda: LambdaClient | null): Promise<boolean> {
    const name = this.param;
    if (!lambda || name === '' || !this.editable || !this.envEditing || this.saving) return Promise.resolve(false);
    const rows = this.envRows.map((r) => ({ ...r }));
    return runAction(
      this,
      async () => {
        this.config = await updateEnvironment(lambda, name, rows);
        this.envEditing = false;
        return 'Environment variables updated.';
      },
      { busy: (running) => (this.saving = running) }
    );
  }

  /** Deletes the function after the user's OK; answers whether it is gone. */
  remove(lambda: LambdaClient | null): Promise<boolean> {
    const name = this.param;
    if (!lambda || name === '') return Promise.resolve(false);
    return runAction(this, () => deleteFunction(lambda, name), { confirm: 'Delete this function?' });
  }

  /** The connections, the first time they are wanted for a function. */
  async loadConnections(lambda: LambdaClient, name: string): Promise<void> {
    if (this.connectionsFor === name || this.connectionsLoading) return;
    this.connectionsLoading = true;
    this.connections = [];
    try {
      const found = await loadConnections(lambda, name);
      if (name === this.param) {
        this.connections = found;
        this.connectionsFor = name;
      }
    } finally {
      this.connectionsLoading = false;
    }
  }

  /** The four series, when the function and range differ from those last loaded. */
  async loadMetrics(cw: CloudWatchClient, name: string, range: number): Promise<void> {
    const key = `${range} ${name}`;
    if (key === this.#metricsLoaded) return;
    this.#metricsLoaded = key;
    const current = this.#metricsRequest.start();
    this.metricsLoading = true;
    try {
      const loaded = await loadMetricSeries(cw, {
        rangeSeconds: range,
        series: FUNCTION_CHARTS.map((c) => ({
          namespace: 'AWS/Lambda',
          metricName: c.metricName,
          dimensions: [{ Name: 'FunctionName', Value: functionNameOf(name) }],
          statistic: c.statistic
        }))
      });
      if (loaded && current()) this.series = loaded;
    } catch (e) {
      console.error('Failed to load metrics:', e);
    } finally {
      if (current()) this.metricsLoading = false;
    }
  }
}
