import { CloudWatchClient, GetMetricStatisticsCommand, type GetMetricStatisticsCommandInput } from '@aws-sdk/client-cloudwatch';
import {
  AbortEnvironmentUpdateCommand,
  DescribeEnvironmentsCommand,
  ElasticBeanstalkClient,
  RestartAppServerCommand,
  TerminateEnvironmentCommand,
  type EnvironmentDescription
} from '@aws-sdk/client-elastic-beanstalk';
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('chart.js', async () => (await import('$lib/console/testing')).chartJsStub());

import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import EnvironmentPage from './EnvironmentPage.svelte';

const eb = mockClient(ElasticBeanstalkClient);
const cw = mockClient(CloudWatchClient);

const PLATFORM = 'arn:aws:elasticbeanstalk:us-east-1::platform/Node.js 20 running on 64bit Amazon Linux 2023/6.2.1';
const prod: EnvironmentDescription = {
  EnvironmentId: 'e-prod1',
  EnvironmentName: 'shop-prod',
  ApplicationName: 'shop',
  VersionLabel: 'v7',
  Status: 'Ready',
  Health: 'Green',
  HealthStatus: 'Ok',
  PlatformArn: PLATFORM,
  EndpointURL: 'shop-prod.us-east-1.elasticbeanstalk.com'
};
const updating: EnvironmentDescription = { EnvironmentId: 'e-upd', EnvironmentName: 'shop-next', ApplicationName: 'shop', Status: 'Updating' };

const tick = () => new Promise((r) => setTimeout(r, 20));
// The page's own clock, for the look again two seconds after an action: the
// test moves it on itself. The rest (the answers, the waits) keeps real time.
const holdClock = () => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);
const failure = (name: string, message: string) => Object.assign(new Error(message), { name });
const describes = () => eb.commandCalls(DescribeEnvironmentsCommand).map((c) => c.args[0].input);
const metricInputs = (): GetMetricStatisticsCommandInput[] => cw.commandCalls(GetMetricStatisticsCommand).map((c) => c.args[0].input);
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const successBox = () => document.querySelector('[data-box="success"]')?.textContent?.trim();
const failureBox = () => document.querySelector('[data-box="failure"]')?.textContent?.trim();
const banner = () => document.querySelector('[data-testid="detail-scroll"]')?.previousElementSibling?.textContent?.trim();

function cardBody(label: string): HTMLElement {
  return screen.getByRole('heading', { name: label }).parentElement as HTMLElement;
}

async function open(id: string, ...answers: EnvironmentDescription[][]) {
  if (answers.length > 0) {
    const call = eb.on(DescribeEnvironmentsCommand);
    for (const a of answers) call.resolvesOnce({ Environments: a });
  }
  const view = render(EnvironmentPage, { id, path: `/elasticbeanstalk/environment/${encodeURIComponent(id)}` });
  await waitFor(() => expect(describes().length).toBeGreaterThan(0));
  await waitFor(() => expect(screen.queryByText('Loading Environment...')).toBeNull());
  return view;
}

beforeAll(() => loadClientsForTests('eb', 'cw'), 60000);

beforeEach(() => {
  eb.reset();
  cw.reset();
  cw.on(GetMetricStatisticsCommand).resolves({ Datapoints: [] });
  signInForTests();
});

afterEach(() => vi.useRealTimers());

describe('the environment page', () => {
  it('looks an "e-" id up by id and shows header, cards and the endpoint', async () => {
    await open('e-prod1', [prod]);
    expect(describes()).toEqual([{ EnvironmentIds: ['e-prod1'] }]);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('shop-prod');
    expect(screen.getByText('App: shop | ID: e-prod1')).toBeTruthy();

    const status = cardBody('Status');
    expect(status.textContent).toContain('Ready');
    expect(status.querySelector('.text-green-400')).toBeTruthy();
    const health = cardBody('Health');
    expect(health.querySelector('.text-green-400')?.textContent).toBe('Green');
    expect(health.querySelector('[title="Ok"]')?.textContent).toBe('Ok');
    const version = cardBody('Version Label').querySelector('a');
    expect([version?.textContent, version?.getAttribute('href')]).toEqual(['v7', '/elasticbeanstalk/versions/shop%3A%3Av7']);
    const platform = cardBody('Platform').querySelector(`[title="${PLATFORM}"]`);
    expect(platform?.textContent).toBe('6.2.1');

    const endpoint = screen.getByRole('link', { name: 'shop-prod.us-east-1.elasticbeanstalk.com ↗' });
    expect([endpoint.getAttribute('href'), endpoint.getAttribute('target'), endpoint.getAttribute('rel')]).toEqual([
      'http://shop-prod.us-east-1.elasticbeanstalk.com',
      '_blank',
      'noreferrer'
    ]);
    expect(screen.getByRole('heading', { name: 'Endpoint URL' })).toBeTruthy();
    expect(breadcrumbStore.resources).toEqual([{ name: 'e-prod1', path: '/elasticbeanstalk/environment/e-prod1' }]);
  });

  it('looks any other id up by name, and shows what the record lacks as "-", "Unknown" and grey', async () => {
    const bare: EnvironmentDescription = { EnvironmentId: 'e-bare', EnvironmentName: 'bare env', Status: 'Launching' };
    await open('bare env', [bare]);
    expect(describes()).toEqual([{ EnvironmentNames: ['bare env'] }]);
    expect(cardBody('Status').querySelector('.text-yellow-400')?.textContent).toBe('Launching');
    expect(cardBody('Health').querySelector('div.text-gray-400')?.textContent).toBe('Unknown');
    expect(cardBody('Health').textContent).toContain('-');
    expect(cardBody('Version Label').querySelector('a')).toBeNull();
    expect(cardBody('Version Label').textContent).toContain('-');
    expect(cardBody('Platform').textContent).toContain('-');
    expect(screen.queryByRole('heading', { name: 'Endpoint URL' })).toBeNull();
  });

  it.each([
    ['an empty answer', () => eb.on(DescribeEnvironmentsCommand).resolves({ Environments: [] }), 'Environment not found'],
    ['a failed answer', () => eb.on(DescribeEnvironmentsCommand).rejects(failure('InvalidParameterValue', 'No Environment found')), 'No Environment found']
  ])('shows %s in the red banner and nothing below it', async (_name, arrange, text) => {
    arrange();
    render(EnvironmentPage, { id: 'e-gone', path: '/elasticbeanstalk/environment/e-gone' });
    await waitFor(() => expect(banner()).toBe(text));
    expect(screen.queryByText('Loading Environment...')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Terminate' })).toBeNull();
  });

  it('shows only the environment of a new id: a late answer for the old id is dropped', async () => {
    let answerOld: (v: { Environments: EnvironmentDescription[] }) => void = () => {};
    eb.on(DescribeEnvironmentsCommand, { EnvironmentIds: ['e-prod1'] })
      .resolvesOnce({ Environments: [prod] })
      .callsFake(() => new Promise((resolve) => (answerOld = resolve)));
    eb.on(DescribeEnvironmentsCommand, { EnvironmentIds: ['e-upd'] }).resolves({ Environments: [updating] });
    const view = await open('e-prod1');
    await waitFor(() => expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('shop-prod'));
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    eb.on(RestartAppServerCommand).resolves({});
    holdClock();
    await fireEvent.click(button('Restart App Server'));
    await waitFor(() => expect(successBox()).toBe('App server restart initiated successfully.'));
    await advance(2000);
    expect(describes()).toHaveLength(2);
    vi.useRealTimers();

    await view.rerender({ id: 'e-upd', path: '/elasticbeanstalk/environment/e-upd' });
    await waitFor(() => expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('shop-next'));
    answerOld({ Environments: [{ ...prod, EnvironmentName: 'stale' }] });
    await tick();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('shop-next');
    expect(breadcrumbStore.resources).toEqual([{ name: 'e-upd', path: '/elasticbeanstalk/environment/e-upd' }]);
  });

  it('keeps "Abort Update" disabled unless the environment is updating', async () => {
    const view = await open('e-prod1', [prod]);
    expect([button('Restart App Server').disabled, button('Terminate').disabled, button('Abort Update').disabled]).toEqual([false, false, true]);
    view.unmount();
    eb.reset();
    await open('e-upd', [updating]);
    expect(button('Abort Update').disabled).toBe(false);
  });

  it.each([
    ['Restart App Server', 'restart', RestartAppServerCommand, 'App server restart initiated successfully.'],
    ['Terminate', 'terminate', TerminateEnvironmentCommand, 'Environment termination initiated successfully.'],
    ['Abort Update', 'abort', AbortEnvironmentUpdateCommand, 'Environment update aborted successfully.']
  ] as const)('"%s" asks first; Cancel sends nothing, OK sends the id and shows the green box', async (label, word, Command, message) => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValueOnce(false as never).mockResolvedValueOnce(true as never);
    eb.on(Command).resolves({});
    await open('e-upd', [updating]);
    await fireEvent.click(button(label));
    await tick();
    expect(confirm).toHaveBeenCalledWith(`Are you sure you want to ${word} this environment?`);
    expect(eb.commandCalls(Command)).toHaveLength(0);
    expect(successBox()).toBeUndefined();

    await fireEvent.click(button(label));
    await waitFor(() => expect(successBox()).toBe(message));
    expect(eb.commandCalls(Command).map((c) => c.args[0].input)).toEqual([{ EnvironmentId: 'e-upd' }]);
    expect(failureBox()).toBeUndefined();
  });

  it('loads the environment again two seconds after a successful action, keeping the green box', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    eb.on(RestartAppServerCommand).resolves({});
    await open('e-prod1', [prod], [{ ...prod, Status: 'Updating' }]);
    holdClock();
    await fireEvent.click(button('Restart App Server'));
    await waitFor(() => expect(successBox()).toBe('App server restart initiated successfully.'));
    await advance(1999);
    expect(describes()).toHaveLength(1);
    await advance(1);
    expect(describes()).toHaveLength(2);
    await waitFor(() => expect(cardBody('Status').textContent).toContain('Updating'));
    expect(successBox()).toBe('App server restart initiated successfully.');
    expect(button('Abort Update').disabled).toBe(false);
  });

  it('shows a refused action in the red box, does not reload, and clears the box at the next action', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    eb.on(TerminateEnvironmentCommand).rejects(failure('InsufficientPrivilegesException', 'Not allowed to terminate'));
    eb.on(RestartAppServerCommand).resolves({});
    await open('e-prod1', [prod]);
    await fireEvent.click(button('Terminate'));
    await waitFor(() => expect(failureBox()).toBe('Not allowed to terminate'));
    expect(successBox()).toBeUndefined();
    expect(button('Terminate').disabled).toBe(false);
    await tick();
    expect(describes()).toHaveLength(1);
    expect(banner()).not.toBe('Not allowed to terminate');

    await fireEvent.click(button('Restart App Server'));
    await waitFor(() => expect(successBox()).toBe('App server restart initiated successfully.'));
    expect(failureBox()).toBeUndefined();
  });

  // What an action says and does belongs to the environment it was started for.
  it('shows nothing of the actions on one environment on the next one', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    eb.on(DescribeEnvironmentsCommand, { EnvironmentIds: ['e-prod1'] }).resolves({ Environments: [prod] });
    eb.on(DescribeEnvironmentsCommand, { EnvironmentIds: ['e-upd'] }).resolves({ Environments: [updating] });
    eb.on(RestartAppServerCommand).resolves({});
    let refuse: (e: Error) => void = () => {};
    eb.on(TerminateEnvironmentCommand).callsFake(() => new Promise((_, reject) => (refuse = reject)));
    const view = await open('e-prod1');
    await fireEvent.click(button('Restart App Server'));
    await waitFor(() => expect(successBox()).toBe('App server restart initiated successfully.'));

    // The green box stays with shop-prod.
    await view.rerender({ id: 'e-upd', path: '/elasticbeanstalk/environment/e-upd' });
    await waitFor(() => expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('shop-next'));
    expect(successBox()).toBeUndefined();

    // An action still running for shop-next neither disables shop-prod's buttons nor reports there.
    await fireEvent.click(button('Terminate'));
    await waitFor(() => expect(button('Terminate').disabled).toBe(true));
    await view.rerender({ id: 'e-prod1', path: '/elasticbeanstalk/environment/e-prod1' });
    await waitFor(() => expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('shop-prod'));
    expect([button('Restart App Server').disabled, button('Terminate').disabled]).toEqual([false, false]);
    refuse(failure('InsufficientPrivilegesException', 'Not allowed to terminate'));
    await tick();
    expect(failureBox()).toBeUndefined();
    expect(button('Terminate').disabled).toBe(false);
  });

  it('does not load another environment two seconds after an action on the one before', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    eb.on(DescribeEnvironmentsCommand, { EnvironmentIds: ['e-prod1'] }).resolves({ Environments: [prod] });
    eb.on(DescribeEnvironmentsCommand, { EnvironmentNames: ['shop-next'] }).resolves({ Environments: [updating] });
    eb.on(RestartAppServerCommand).resolves({});
    const view = await open('e-prod1');
    holdClock();
    await fireEvent.click(button('Restart App Server'));
    await waitFor(() => expect(successBox()).toBe('App server restart initiated successfully.'));
    await view.rerender({ id: 'shop-next', path: '/elasticbeanstalk/environment/shop-next' });
    await waitFor(() => expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('shop-next'));
    // The look again falls due now, and asks for nothing.
    await advance(2000);
    expect(describes()).toEqual([{ EnvironmentIds: ['e-prod1'] }, { EnvironmentNames: ['shop-next'] }]);
  });

  it('disables all three buttons while an action runs', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    let finish: () => void = () => {};
    eb.on(RestartAppServerCommand).callsFake(() => new Promise((resolve) => (finish = () => resolve({}))));
    await open('e-upd', [updating]);
    await fireEvent.click(button('Restart App Server'));
    await waitFor(() => expect(button('Terminate').disabled).toBe(true));
    expect([button('Restart App Server').disabled, button('Abort Update').disabled]).toEqual([true, true]);
    finish();
    await waitFor(() => expect(button('Terminate').disabled).toBe(false));
  });

  it('charts four metrics of the environment by name over the last 24 hours, and again for another range', async () => {
    await open('e-prod1', [prod]);
    await waitFor(() => expect(metricInputs()).toHaveLength(4));
    const first = metricInputs();
    expect(first.map((i) => [i.MetricName, i.Statistics])).toEqual([
      ['EnvironmentHealth', ['Average']],
      ['ApplicationRequestsTotal', ['Sum']],
      ['ApplicationRequests4xx', ['Sum']],
      ['ApplicationRequests5xx', ['Sum']]
    ]);
    for (const i of first) {
      expect(i.Namespace).toBe('AWS/ElasticBeanstalk');
      expect(i.Dimensions).toEqual([{ Name: 'EnvironmentName', Value: 'shop-prod' }]);
      expect(i.Period).toBe(300);
      expect(i.EndTime!.getTime() - i.StartTime!.getTime()).toBe(86400 * 1000);
    }
    expect(['Environment Health (Avg)', 'Requests Total (Sum)', '4xx Errors (Sum)', '5xx Errors (Sum)'].map((t) => screen.getByText(t) !== null)).toEqual([
      true,
      true,
      true,
      true
    ]);

    await fireEvent.change(screen.getByLabelText('Metric range'), { target: { value: '604800' } });
    await waitFor(() => expect(metricInputs()).toHaveLength(8));
    expect(metricInputs().slice(4).map((i) => i.Period)).toEqual([3600, 3600, 3600, 3600]);
  });

  it('draws the answers, and keeps the charts and logs the error when a metric fails', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    cw.on(GetMetricStatisticsCommand).resolves({ Datapoints: [{ Timestamp: new Date(), Average: 1, Sum: 3 }] });
    await open('e-prod1', [prod]);
    await waitFor(() => expect(screen.queryAllByText('No data available')).toHaveLength(0));

    cw.on(GetMetricStatisticsCommand, { MetricName: 'ApplicationRequests5xx' }).rejects(failure('Throttling', 'Rate exceeded'));
    await fireEvent.change(screen.getByLabelText('Metric range'), { target: { value: '3600' } });
    await waitFor(() => expect(log).toHaveBeenCalledWith('Failed to load metrics:', expect.any(Error)));
    expect(screen.queryAllByText('No data available')).toHaveLength(0);
    expect(banner()).toBeUndefined();
  });
});
