import { CloudWatchClient, GetMetricStatisticsCommand, type GetMetricStatisticsCommandInput } from '@aws-sdk/client-cloudwatch';
import {
  DeleteFunctionCommand,
  GetFunctionConfigurationCommand,
  GetPolicyCommand,
  InvokeCommand,
  LambdaClient,
  ListEventSourceMappingsCommand,
  UpdateFunctionConfigurationCommand,
  type FunctionConfiguration,
  type InvokeCommandOutput
} from '@aws-sdk/client-lambda';
import { EditorView } from '@codemirror/view';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { flushSync } from 'svelte';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('chart.js', async () => (await import('$lib/console/testing')).chartJsStub());
vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import { HISTORY_KEY, type HistoryEntry } from '../../history';
import FunctionPage from './FunctionPage.svelte';

const lambda = mockClient(LambdaClient);
const cw = mockClient(CloudWatchClient);

const ARN = 'arn:aws:lambda:us-east-1:123456789012:function:orders';
const orders: FunctionConfiguration = {
  FunctionName: 'orders',
  FunctionArn: ARN,
  Runtime: 'python3.12',
  Architectures: ['x86_64', 'arm64'],
  PackageType: 'Zip',
  LastModified: '2024-05-01T10:00:00.000+0000',
  Role: 'arn:aws:iam::123456789012:role/orders-role',
  MemorySize: 256,
  Timeout: 30,
  Handler: 'app.handler',
  Environment: { Variables: { STAGE: 'test', REGION_NAME: 'east' } }
};

const failure = (name: string, message: string) => Object.assign(new Error(message), { name });
const bytes = (text: string) => new TextEncoder().encode(text) as InvokeCommandOutput['Payload'];
const tick = () => new Promise((r) => setTimeout(r, 20));
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const status = () => screen.queryByRole('status')?.textContent?.trim();
const card = (name: string) => screen.getByRole('region', { name });
const invocations = () => lambda.commandCalls(InvokeCommand).map((c) => c.args[0].input);
const updates = () => lambda.commandCalls(UpdateFunctionConfigurationCommand).map((c) => c.args[0].input);
const metricInputs = (): GetMetricStatisticsCommandInput[] => cw.commandCalls(GetMetricStatisticsCommand).map((c) => c.args[0].input);
const sentPayload = (i: number) => new TextDecoder().decode(invocations()[i].Payload as Uint8Array);
const stored = (): HistoryEntry[] => JSON.parse(localStorage.getItem(HISTORY_KEY) ?? '[]');
const historyCards = () => screen.queryAllByTestId('history-entry');
const historyPayloads = () => historyCards().map((c) => c.lastElementChild?.textContent);

function editor(): EditorView {
  const view = EditorView.findFromDOM(document.querySelector('.cm-editor') as HTMLElement)!;
  vi.spyOn(view, 'hasFocus', 'get').mockReturnValue(true);
  return view;
}

/** Types a payload over the editor's whole text, as a user would. */
function typePayload(text: string) {
  const view = editor();
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
  flushSync();
}

async function open(id = 'orders') {
  const view = render(FunctionPage, { id, path: `/lambda/function/${id}` });
  await waitFor(() => expect(lambda.commandCalls(GetFunctionConfigurationCommand).length).toBeGreaterThan(0));
  return view;
}

async function showTab(name: string) {
  await fireEvent.click(screen.getByRole('tab', { name }));
}

async function invokeWith(text: string) {
  typePayload(text);
  await fireEvent.click(screen.getByRole('button', { name: 'Invoke' }));
  await waitFor(() => expect(screen.getByRole('button', { name: 'Invoke' })).toHaveProperty('disabled', false));
}

beforeAll(() => loadClientsForTests('lambda', 'cw'), 60000);

beforeEach(() => {
  lambda.reset();
  cw.reset();
  localStorage.clear();
  vi.mocked(goto).mockClear();
  lambda.on(GetFunctionConfigurationCommand).resolves(orders);
  lambda.on(ListEventSourceMappingsCommand).resolves({ EventSourceMappings: [] });
  lambda.on(GetPolicyCommand).rejects(failure('ResourceNotFoundException', 'The resource you requested does not exist.'));
  lambda.on(InvokeCommand).resolves({ StatusCode: 200, Payload: bytes('{"ok":true}') });
  cw.on(GetMetricStatisticsCommand).resolves({ Datapoints: [] });
  signInForTests();
});

describe('the function page', () => {
  it('loads the configuration of its function and names it in the trail', async () => {
    await open();
    expect(lambda.commandCalls(GetFunctionConfigurationCommand)[0].args[0].input).toEqual({ FunctionName: 'orders' });
    expect(breadcrumbStore.resources).toEqual([{ name: 'orders', path: '/lambda/function/orders' }]);
    expect(screen.getAllByRole('tab').map((t) => t.textContent?.trim())).toEqual(['Invoke', 'Configuration', 'Metrics']);
    expect(screen.getByRole('tab', { name: 'Invoke' }).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByRole('link', { name: 'View Logs' }).getAttribute('href')).toBe('/cloudwatch/logs/%2Faws%2Flambda%2Forders');
  });

  it('shows a failed load in the red banner', async () => {
    lambda.on(GetFunctionConfigurationCommand).rejects(failure('ResourceNotFoundException', 'Function not found: ' + ARN));
    await open();
    await waitFor(() => expect(alert()).toBe('Function not found: ' + ARN));
  });
});

describe('invoking', () => {
  it('sends the payload as UTF-8 bytes and shows status and response as they came', async () => {
    lambda.on(InvokeCommand).resolves({ StatusCode: 200, Payload: bytes('{"total":  3,\n "name":"Zoë"}') });
    await open();
    await invokeWith('{"city": "Zürich"}');
    expect(invocations()).toHaveLength(1);
    expect(invocations()[0].FunctionName).toBe('orders');
    expect(invocations()[0].InvocationType).toBeUndefined();
    expect([...(invocations()[0].Payload as Uint8Array)]).toEqual([...new TextEncoder().encode('{"city": "Zürich"}')]);
    const response = within(card('Response'));
    const line = response.getByTestId('invoke-status');
    expect(line.textContent).toBe('Status: 200');
    expect(line.className).toContain('text-green-400');
    expect(response.queryByTestId('invoke-error')).toBeNull();
    expect(response.getByTestId('invoke-response').textContent).toBe('{"total":  3,\n "name":"Zoë"}');
  });

  it('shows the function error beside a green status', async () => {
    const document = '{"errorMessage":"boom","errorType":"Error"}';
    lambda.on(InvokeCommand).resolves({ StatusCode: 200, FunctionError: 'Unhandled', Payload: bytes(document) });
    await open();
    await invokeWith('{"fail": true}');
    const response = within(card('Response'));
    expect(response.getByTestId('invoke-status').className).toContain('text-green-400');
    expect(response.getByTestId('invoke-error').textContent).toBe('Error: Unhandled');
    expect(response.getByTestId('invoke-response').textContent).toBe(document);
  });

  it('shows a failed request as an error without a status', async () => {
    lambda.on(InvokeCommand).rejects(failure('InvalidRequestContentException', 'Could not parse request body into json'));
    await open();
    await invokeWith('not json');
    const response = within(card('Response'));
    const line = response.getByTestId('invoke-status');
    expect(line.textContent).toBe('Status: ');
    expect(line.className).toContain('text-red-400');
    expect(response.getByTestId('invoke-error').textContent).toBe('Error: Could not parse request body into json');
    expect(response.getByTestId('invoke-response').textContent).toBe('');
    expect(alert()).toBeUndefined();
    expect(stored().map((e) => e.payload)).toEqual(['not json']);
  });

  it('keeps the button disabled, turning, while the function runs', async () => {
    let answer!: (v: InvokeCommandOutput) => void;
    lambda.on(InvokeCommand).callsFake(() => new Promise((r) => (answer = r)));
    await open();
    typePayload('{"slow": 1}');
    await fireEvent.click(screen.getByRole('button', { name: 'Invoke' }));
    const button = screen.getByRole('button', { name: /Invoke/ });
    expect(button).toHaveProperty('disabled', true);
    expect(button.textContent).toContain('⟳');
    await fireEvent.click(button);
    answer({ $metadata: {}, StatusCode: 200 });
    await waitFor(() => expect(button).toHaveProperty('disabled', false));
    expect(invocations()).toHaveLength(1);
    expect(within(card('Response')).getByTestId('invoke-response').textContent).toBe('');
  });
});

describe('the payload history', () => {
  it('saves each payload before it is sent, newest first, and not "{}"', async () => {
    const seenAtSend: string[][] = [];
    lambda.on(InvokeCommand).callsFake(() => {
      seenAtSend.push(stored().map((e) => e.payload));
      return { StatusCode: 200 };
    });
    await open();
    expect(screen.getByText('No recent history.')).toBeTruthy();
    expect(screen.getByText('Invoke to save payloads.')).toBeTruthy();
    await invokeWith('{}');
    await invokeWith('{"n": 1}');
    await invokeWith('{"n": 2}');
    await invokeWith('{"n": 1}');
    expect(invocations().map((_, i) => sentPayload(i))).toEqual(['{}', '{"n": 1}', '{"n": 2}', '{"n": 1}']);
    expect(seenAtSend).toEqual([[], ['{"n": 1}'], ['{"n": 2}', '{"n": 1}'], ['{"n": 1}', '{"n": 2}']]);
    expect(historyPayloads()).toEqual(['{"n": 1}', '{"n": 2}']);
    expect(stored()[0]).toMatchObject({ payload: '{"n": 1}', functionName: 'orders' });
    expect(historyCards()[0].textContent).toContain('Just now');
  });

  it('shows what other functions saved; a card fills the editor without invoking, its delete button only deletes', async () => {
    const entries: HistoryEntry[] = [
      { id: 'a1', payload: '{"from": "billing"}', timestamp: Date.now() - 2 * 3600 * 1000, functionName: 'billing' },
      { id: 'b2', payload: '{"from": "orders"}', timestamp: Date.now() - 90 * 1000, functionName: 'orders' }
    ];
    localStorage.setItem(HISTORY_KEY, JSON.stringify(entries));
    await open();
    const [billing, own] = historyCards();
    expect(within(billing).getByTitle('billing').textContent).toBe('billing');
    expect(billing.textContent).toContain('2 hours ago');
    expect(own.textContent).toContain('1 min ago');

    await fireEvent.click(billing);
    expect(editor().state.doc.toString()).toBe('{"from": "billing"}');
    expect(invocations()).toHaveLength(0);

    await fireEvent.click(within(own).getByTitle('Delete from history'));
    expect(historyPayloads()).toEqual(['{"from": "billing"}']);
    expect(stored().map((e) => e.id)).toEqual(['a1']);
    expect(editor().state.doc.toString()).toBe('{"from": "billing"}');
  });

  it('starts empty, without a message, when the stored history is unreadable', async () => {
    localStorage.setItem(HISTORY_KEY, '{broken');
    await open();
    expect(screen.getByText('No recent history.')).toBeTruthy();
    expect(alert()).toBeUndefined();
  });

  it('folds the panel and unfolds it again', async () => {
    await open();
    const toggle = screen.getByTitle('Collapse history');
    await fireEvent.click(toggle);
    expect(toggle.getAttribute('title')).toBe('Expand history');
    await fireEvent.click(toggle);
    expect(toggle.getAttribute('title')).toBe('Collapse history');
  });
});

describe('the configuration tab', () => {
  async function openConfiguration() {
    await open();
    await showTab('Configuration');
    await waitFor(() => expect(screen.getByText('No service connections or triggers found for this function.')).toBeTruthy());
  }

  it('shows the overview, the general settings and the variables', async () => {
    await openConfiguration();
    const overview = within(card('Function Overview'));
    for (const text of ['python3.12', 'x86_64, arm64', 'Zip', new Date(Date.UTC(2024, 4, 1, 10)).toLocaleString(), 'arn:aws:iam::123456789012:role/orders-role']) {
      expect(overview.getByText(text)).toBeTruthy();
    }
    const general = within(card('General Configuration'));
    for (const text of ['256 MB', '30 s', 'app.handler']) expect(general.getByText(text)).toBeTruthy();
    const env = card('Environment Variables');
    expect([...env.querySelectorAll('dt')].map((e) => e.textContent)).toEqual(['STAGE', 'REGION_NAME']);
    expect([...env.querySelectorAll('dd')].map((e) => e.textContent)).toEqual(['test', 'east']);
  });

  it('shows N/A for what the configuration does not name, and a function without variables', async () => {
    lambda.on(GetFunctionConfigurationCommand).resolves({ FunctionName: 'bare' });
    await open('bare');
    await showTab('Configuration');
    await waitFor(() => expect(within(card('Function Overview')).getAllByText('N/A')).toHaveLength(5));
    expect(within(card('Environment Variables')).getByText('No environment variables.')).toBeTruthy();
  });

  it('saves memory, timeout and handler, and ends editing', async () => {
    lambda.on(UpdateFunctionConfigurationCommand).resolves({ ...orders, MemorySize: 1024, Timeout: 60, Handler: 'main.run' });
    await openConfiguration();
    const general = within(card('General Configuration'));
    await fireEvent.click(general.getByRole('button', { name: 'Edit' }));
    expect(general.queryByRole('button', { name: 'Edit' })).toBeNull();
    expect((general.getByLabelText('Memory (MB)') as HTMLInputElement).value).toBe('256');
    expect((general.getByLabelText('Timeout (s)') as HTMLInputElement).value).toBe('30');
    expect((general.getByLabelText('Handler') as HTMLInputElement).value).toBe('app.handler');
    await fireEvent.input(general.getByLabelText('Memory (MB)'), { target: { value: '1024' } });
    await fireEvent.input(general.getByLabelText('Timeout (s)'), { target: { value: '60' } });
    await fireEvent.input(general.getByLabelText('Handler'), { target: { value: 'main.run' } });
    await fireEvent.click(general.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(status()).toBe('Configuration updated.'));
    expect(updates()).toEqual([{ FunctionName: 'orders', MemorySize: 1024, Timeout: 60, Handler: 'main.run' }]);
    for (const text of ['1024 MB', '60 s', 'main.run']) expect(general.getByText(text)).toBeTruthy();
  });

  it('keeps editing open on a failed save, and a cancelled value comes back at the next Edit', async () => {
    lambda.on(UpdateFunctionConfigurationCommand).rejects(failure('InvalidParameterValueException', 'MemorySize must be at least 128'));
    await openConfiguration();
    const general = within(card('General Configuration'));
    await fireEvent.click(general.getByRole('button', { name: 'Edit' }));
    await fireEvent.input(general.getByLabelText('Memory (MB)'), { target: { value: '64' } });
    await fireEvent.click(general.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(alert()).toBe('MemorySize must be at least 128'));
    expect(general.getByLabelText('Memory (MB)')).toBeTruthy();
    await fireEvent.click(general.getByRole('button', { name: 'Cancel' }));
    expect(general.getByText('256 MB')).toBeTruthy();
    await fireEvent.click(general.getByRole('button', { name: 'Edit' }));
    expect((general.getByLabelText('Memory (MB)') as HTMLInputElement).value).toBe('64');
    expect(updates()).toHaveLength(1);
  });

  it('saves the variable rows as one map', async () => {
    lambda.on(UpdateFunctionConfigurationCommand).callsFake((input) => ({ ...orders, Environment: { Variables: input.Environment.Variables } }));
    await openConfiguration();
    const env = within(card('Environment Variables'));
    await fireEvent.click(env.getByRole('button', { name: 'Edit' }));
    const keys = () => env.getAllByPlaceholderText('Key') as HTMLInputElement[];
    const values = () => env.getAllByPlaceholderText('Value') as HTMLInputElement[];
    expect(keys().map((k) => k.value)).toEqual(['STAGE', 'REGION_NAME']);
    expect(values().map((v) => v.value)).toEqual(['test', 'east']);

    await fireEvent.click(env.getAllByRole('button', { name: '✕' })[1]);
    for (const [key, value] of [['FOO', 'first'], ['  ', 'blank key'], ['FOO ', 'second']]) {
      await fireEvent.click(env.getByRole('button', { name: '+ Add Variable' }));
      await fireEvent.input(keys().at(-1)!, { target: { value: key } });
      await fireEvent.input(values().at(-1)!, { target: { value } });
    }
    await fireEvent.click(env.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(status()).toBe('Environment variables updated.'));
    expect(updates()).toEqual([{ FunctionName: 'orders', Environment: { Variables: { STAGE: 'test', FOO: 'second' } } }]);
    expect([...card('Environment Variables').querySelectorAll('dt')].map((e) => e.textContent)).toEqual(['STAGE', 'FOO']);
  });

  it('sends a save once: while it runs, Save, Cancel and the other card\'s Edit wait for it', async () => {
    let answer!: () => void;
    lambda
      .on(UpdateFunctionConfigurationCommand)
      .callsFake((input) => new Promise((resolve) => (answer = () => resolve({ ...orders, Environment: { Variables: input.Environment.Variables } }))));
    await openConfiguration();
    const env = within(card('Environment Variables'));
    const general = within(card('General Configuration'));
    await fireEvent.click(env.getByRole('button', { name: 'Edit' }));
    await fireEvent.input(env.getAllByPlaceholderText('Value')[0], { target: { value: 'prod' } });
    await fireEvent.click(env.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(updates()).toHaveLength(1));
    for (const name of ['Save', 'Cancel']) expect(env.getByRole('button', { name })).toHaveProperty('disabled', true);
    expect(general.getByRole('button', { name: 'Edit' })).toHaveProperty('disabled', true);
    await fireEvent.click(env.getByRole('button', { name: 'Save' }));
    await tick();
    expect(updates()).toHaveLength(1);

    answer();
    await waitFor(() => expect(status()).toBe('Environment variables updated.'));
    expect(general.getByRole('button', { name: 'Edit' })).toHaveProperty('disabled', false);
    expect(updates()).toEqual([{ FunctionName: 'orders', Environment: { Variables: { STAGE: 'prod', REGION_NAME: 'east' } } }]);
  });

  it('keeps the variable rows on a failed save; Cancel sends nothing', async () => {
    lambda.on(UpdateFunctionConfigurationCommand).rejects(failure('InvalidParameterValueException', 'Reserved key AWS_REGION'));
    await openConfiguration();
    const env = within(card('Environment Variables'));
    await fireEvent.click(env.getByRole('button', { name: 'Edit' }));
    await fireEvent.input(env.getAllByPlaceholderText('Key')[0], { target: { value: 'AWS_REGION' } });
    await fireEvent.click(env.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(alert()).toBe('Reserved key AWS_REGION'));
    expect((env.getAllByPlaceholderText('Key')[0] as HTMLInputElement).value).toBe('AWS_REGION');
    await fireEvent.click(env.getByRole('button', { name: 'Cancel' }));
    expect(updates()).toHaveLength(1);
    expect([...card('Environment Variables').querySelectorAll('dt')].map((e) => e.textContent)).toEqual(['STAGE', 'REGION_NAME']);
  });

  // Both editors replace a whole set: memory, timeout and handler, or every
  // variable. Nothing may be edited or sent before the set they replace is there.
  const editButtons = () => ['General Configuration', 'Environment Variables'].map((name) => within(card(name)).getByRole('button', { name: 'Edit' }) as HTMLButtonElement);

  it('offers no editing before the configuration has loaded, and fills the fields once it has', async () => {
    let answer: (config: FunctionConfiguration) => void = () => {};
    lambda.on(GetFunctionConfigurationCommand).callsFake(() => new Promise((r) => (answer = r)));
    await open();
    await showTab('Configuration');
    expect(editButtons().map((b) => b.disabled)).toEqual([true, true]);
    for (const button of editButtons()) await fireEvent.click(button);
    expect(screen.queryByLabelText('Memory (MB)')).toBeNull();
    expect(screen.queryAllByPlaceholderText('Key')).toHaveLength(0);
    expect(within(card('Environment Variables')).queryByText('No environment variables.')).toBeNull();
    expect(within(card('Environment Variables')).getByText('Loading configuration...')).toBeTruthy();

    answer(orders);
    await waitFor(() => expect(editButtons().map((b) => b.disabled)).toEqual([false, false]));
    await fireEvent.click(editButtons()[0]);
    expect((screen.getByLabelText('Memory (MB)') as HTMLInputElement).value).toBe('256');
    expect(updates()).toHaveLength(0);
  });

  it('offers no editing after a failed load, and sends nothing', async () => {
    lambda.on(GetFunctionConfigurationCommand).rejects(failure('AccessDeniedException', 'not authorized to perform: lambda:GetFunctionConfiguration'));
    await openConfiguration();
    await waitFor(() => expect(alert()).toBe('not authorized to perform: lambda:GetFunctionConfiguration'));
    expect(editButtons().map((b) => b.disabled)).toEqual([true, true]);
    for (const button of editButtons()) await fireEvent.click(button);
    expect(screen.queryByRole('button', { name: 'Save' })).toBeNull();
    expect(within(card('General Configuration')).getByText('The configuration could not be loaded.')).toBeTruthy();
    expect(within(card('Environment Variables')).getByText('The configuration could not be loaded.')).toBeTruthy();
    expect(updates()).toHaveLength(0);
  });

  it('keeps the values being edited when the configuration loads again', async () => {
    await openConfiguration();
    const general = within(card('General Configuration'));
    const env = within(card('Environment Variables'));
    await fireEvent.click(general.getByRole('button', { name: 'Edit' }));
    await fireEvent.click(env.getByRole('button', { name: 'Edit' }));
    await fireEvent.input(general.getByLabelText('Memory (MB)'), { target: { value: '1024' } });
    await fireEvent.input(env.getAllByPlaceholderText('Value')[0], { target: { value: 'typed' } });
    // A new sign-in makes new clients: the configuration loads again, and says otherwise.
    lambda.on(GetFunctionConfigurationCommand).resolves({ ...orders, MemorySize: 512, Environment: { Variables: { OTHER: 'x' } } });
    signInForTests();
    await waitFor(() => expect(lambda.commandCalls(GetFunctionConfigurationCommand)).toHaveLength(2));
    await tick();
    expect((general.getByLabelText('Memory (MB)') as HTMLInputElement).value).toBe('1024');
    expect((env.getAllByPlaceholderText('Value')[0] as HTMLInputElement).value).toBe('typed');
  });

  it('deletes the function only after OK, then leaves for the list', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValueOnce(false as never).mockResolvedValueOnce(true as never);
    lambda.on(DeleteFunctionCommand).resolves({});
    await openConfiguration();
    const general = within(card('General Configuration'));
    await fireEvent.click(general.getByRole('button', { name: 'Edit' }));
    await fireEvent.click(general.getByRole('button', { name: 'Delete this function' }));
    await tick();
    expect(confirm).toHaveBeenCalledWith('Delete this function?');
    expect(lambda.commandCalls(DeleteFunctionCommand)).toHaveLength(0);
    expect(goto).not.toHaveBeenCalled();

    await fireEvent.click(general.getByRole('button', { name: 'Delete this function' }));
    await waitFor(() => expect(goto).toHaveBeenCalledWith('/lambda'));
    expect(lambda.commandCalls(DeleteFunctionCommand).map((c) => c.args[0].input)).toEqual([{ FunctionName: 'orders' }]);
  });

  it('leads nowhere when the deletion answers after the page is gone (another function has a page of its own)', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    let answer!: () => void;
    lambda.on(DeleteFunctionCommand).callsFake(() => new Promise((resolve) => (answer = () => resolve({}))));
    await openConfiguration();
    const general = within(card('General Configuration'));
    await fireEvent.click(general.getByRole('button', { name: 'Edit' }));
    await fireEvent.click(general.getByRole('button', { name: 'Delete this function' }));
    await waitFor(() => expect(lambda.commandCalls(DeleteFunctionCommand)).toHaveLength(1));
    cleanup();
    answer();
    await tick();
    expect(goto).not.toHaveBeenCalled();
  });

  it('shows a failed deletion and stays', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    lambda.on(DeleteFunctionCommand).rejects(failure('ResourceConflictException', 'The function is being updated'));
    await openConfiguration();
    const general = within(card('General Configuration'));
    await fireEvent.click(general.getByRole('button', { name: 'Edit' }));
    await fireEvent.click(general.getByRole('button', { name: 'Delete this function' }));
    await waitFor(() => expect(alert()).toBe('The function is being updated'));
    expect(goto).not.toHaveBeenCalled();
  });

  it('lists the connections once per function, with links to the connected resources', async () => {
    lambda.on(ListEventSourceMappingsCommand).resolves({
      EventSourceMappings: [{ EventSourceArn: 'arn:aws:dynamodb:us-east-1:123456789012:table/carts/stream/2024', State: 'Enabled' }]
    });
    lambda.on(GetPolicyCommand).resolves({
      Policy: JSON.stringify({
        Statement: [
          {
            Sid: 's3-put',
            Effect: 'Allow',
            Principal: { Service: 's3.amazonaws.com' },
            Action: 'lambda:InvokeFunction',
            Condition: { ArnLike: { 'aws:SourceArn': 'arn:aws:s3:::my-bucket' } }
          }
        ]
      })
    });
    await open();
    expect(lambda.commandCalls(ListEventSourceMappingsCommand)).toHaveLength(0);
    await showTab('Configuration');
    await waitFor(() => expect(screen.getAllByTestId('connection')).toHaveLength(2));
    const [stream, bucket] = screen.getAllByTestId('connection');
    expect(stream.textContent).toContain('DynamoDB Stream');
    expect(stream.textContent).toContain('State: Enabled');
    expect(within(stream).getByRole('link', { name: 'View Resource' }).getAttribute('href')).toBe('/dynamodb/table/carts/explore');
    expect(bucket.textContent).toContain('S3 Bucket');
    expect(bucket.textContent).toContain('Statement ID: s3-put');
    expect(within(bucket).getByTitle('arn:aws:s3:::my-bucket')).toBeTruthy();
    expect(within(bucket).getByRole('link', { name: 'View Resource' }).getAttribute('href')).toBe('/s3/bucket/my-bucket/objects');

    await showTab('Invoke');
    await showTab('Configuration');
    await tick();
    expect(lambda.commandCalls(ListEventSourceMappingsCommand)).toHaveLength(1);
    expect(lambda.commandCalls(GetPolicyCommand)).toHaveLength(1);
  });
});

describe('the metrics tab', () => {
  it('charts the four series of the last 24 hours, loaded once per range', async () => {
    await open();
    expect(cw.commandCalls(GetMetricStatisticsCommand)).toHaveLength(0);
    await showTab('Metrics');
    expect(screen.getByText('Metrics Dashboard')).toBeTruthy();
    for (const title of ['Invocations (Sum)', 'Errors (Sum)', 'Duration (Avg ms)', 'Throttles (Sum)']) expect(screen.getByText(title)).toBeTruthy();
    await waitFor(() => expect(metricInputs()).toHaveLength(4));
    expect(metricInputs().map((i) => [i.MetricName, i.Statistics])).toEqual([
      ['Invocations', ['Sum']],
      ['Errors', ['Sum']],
      ['Duration', ['Average']],
      ['Throttles', ['Sum']]
    ]);
    for (const i of metricInputs()) {
      expect(i).toMatchObject({ Namespace: 'AWS/Lambda', Dimensions: [{ Name: 'FunctionName', Value: 'orders' }], Period: 300 });
      expect(i.EndTime!.getTime() - i.StartTime!.getTime()).toBe(86400 * 1000);
    }

    await fireEvent.change(screen.getByLabelText('Metric range'), { target: { value: '604800' } });
    await waitFor(() => expect(metricInputs()).toHaveLength(8));
    for (const i of metricInputs().slice(4)) {
      expect(i.Period).toBe(3600);
      expect(i.EndTime!.getTime() - i.StartTime!.getTime()).toBe(604800 * 1000);
    }
    await showTab('Invoke');
    await showTab('Metrics');
    await tick();
    expect(metricInputs()).toHaveLength(8);
    expect((screen.getByLabelText('Metric range') as HTMLSelectElement).value).toBe('604800');
  });

  it('draws the datapoints of each series, and writes a failure to the console only', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    cw.on(GetMetricStatisticsCommand, { MetricName: 'Invocations' }).resolves({ Datapoints: [{ Timestamp: new Date(), Sum: 7 }] });
    await open();
    await showTab('Metrics');
    await waitFor(() => expect(screen.getAllByText('No data available')).toHaveLength(3));
    expect(document.querySelectorAll('canvas')).toHaveLength(1);

    cw.on(GetMetricStatisticsCommand, { MetricName: 'Errors' }).rejects(new Error('Rate exceeded'));
    await fireEvent.change(screen.getByLabelText('Metric range'), { target: { value: '3600' } });
    await waitFor(() => expect(log).toHaveBeenCalledWith('Failed to load metrics:', expect.any(Error)));
    await waitFor(() => expect(screen.queryByText('Loading metrics...')).toBeNull());
    expect(document.querySelectorAll('canvas')).toHaveLength(1);
    expect(alert()).toBeUndefined();
  });

  it('names the function by its name when the page is opened by its ARN', async () => {
    await open(ARN);
    expect(lambda.commandCalls(GetFunctionConfigurationCommand)[0].args[0].input).toEqual({ FunctionName: ARN });
    expect(screen.getByRole('link', { name: 'View Logs' }).getAttribute('href')).toBe('/cloudwatch/logs/%2Faws%2Flambda%2Forders');
    await showTab('Metrics');
    await waitFor(() => expect(metricInputs()).toHaveLength(4));
    expect(metricInputs()[0].Dimensions).toEqual([{ Name: 'FunctionName', Value: 'orders' }]);
    await showTab('Invoke');
    await invokeWith('{"by": "arn"}');
    expect(invocations()[0].FunctionName).toBe(ARN);
    expect(stored()[0].functionName).toBe(ARN);
  });
});
