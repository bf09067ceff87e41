import { ListSubscriptionsCommand, ListTopicsCommand, SNSClient, SubscribeCommand, UnsubscribeCommand, type Subscription } from '@aws-sdk/client-sns';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import { installInstantAnimations } from '$lib/testing/webAnimations';
import SubscriptionList from './SubscriptionList.svelte';

installInstantAnimations();

const sns = mockClient(SNSClient);
const topic = (name: string) => `arn:aws:sns:us-east-1:123456789012:${name}`;
const confirmed: Subscription = { SubscriptionArn: `${topic('alerts')}:sub-1`, Protocol: 'sqs', Endpoint: 'arn:aws:sqs:us-east-1:123456789012:q', TopicArn: topic('alerts'), Owner: '123456789012' };
const pending: Subscription = { SubscriptionArn: 'PendingConfirmation', Protocol: 'email', Endpoint: 'ops@example.com', TopicArn: topic('alerts') };
const bare: Subscription = { Protocol: 'http', Endpoint: 'http://x', TopicArn: topic('alerts') };

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = (row: HTMLElement) => within(row).getAllByRole('cell').map((c) => c.textContent?.trim());
const deleteIn = (i: number) => within(dataRows()[i]).getByRole('button', { name: 'Delete' }) as HTMLButtonElement;
const status = () => screen.queryByRole('status')?.textContent?.trim();
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const tick = () => new Promise((r) => setTimeout(r, 20));
const failure = (name: string, message: string) => Object.assign(new Error(message), { name });

async function shown() {
  render(SubscriptionList, { path: '/sns/subscriptions' });
  await waitFor(() => expect(sns.commandCalls(ListSubscriptionsCommand)).toHaveLength(1));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
}

beforeAll(() => loadClientsForTests('sns'), 60000);

beforeEach(() => {
  sns.reset();
  sns.on(ListSubscriptionsCommand).resolves({ Subscriptions: [confirmed, pending, bare] });
  sns.on(ListTopicsCommand).resolves({ Topics: [{ TopicArn: topic('alerts') }, { TopicArn: topic('news') }], NextToken: 'more' });
  signInForTests();
});

describe('the subscription list', () => {
  it('lists subscriptions with their four columns, and only confirmed ones can be deleted', async () => {
    await shown();
    expect(sns.commandCalls(ListSubscriptionsCommand)[0].args[0].input).toEqual({ NextToken: undefined });
    expect(dataRows().map((r) => cells(r).slice(0, 4))).toEqual([
      [confirmed.SubscriptionArn, 'sqs', confirmed.Endpoint, topic('alerts')],
      ['PendingConfirmation', 'email', 'ops@example.com', topic('alerts')],
      ['-', 'http', 'http://x', topic('alerts')]
    ]);
    expect([0, 1, 2].map((i) => deleteIn(i).disabled)).toEqual([false, true, true]);
    expect(breadcrumbStore.resources).toEqual([{ name: '', path: '/sns/subscriptions' }]);
  });

  it.each([
    ['an empty answer', () => sns.on(ListSubscriptionsCommand).resolves({}), undefined],
    ['a failed answer', () => sns.on(ListSubscriptionsCommand).rejects(failure('AuthorizationError', 'Not authorized')), 'Not authorized']
  ])('shows %s', async (_name, arrange, banner) => {
    arrange();
    await shown();
    expect(screen.getByText('No results found.')).toBeTruthy();
    expect(alert()).toBe(banner);
  });

  it('pages with the token of the answer', async () => {
    sns.on(ListSubscriptionsCommand).resolvesOnce({ Subscriptions: [confirmed], NextToken: 's1' }).resolves({ Subscriptions: [pending] });
    await shown();
    await fireEvent.click(screen.getByLabelText('Next page'));
    await waitFor(() => expect(cells(dataRows()[0])[0]).toBe('PendingConfirmation'));
    await fireEvent.click(screen.getByLabelText('Previous page'));
    await waitFor(() => expect(sns.commandCalls(ListSubscriptionsCommand)).toHaveLength(3));
    expect(sns.commandCalls(ListSubscriptionsCommand).map((c) => c.args[0].input.NextToken)).toEqual([undefined, 's1', undefined]);
  });

  it('offers the topics of the first ListTopics answer and the nine protocols', async () => {
    await shown();
    await fireEvent.click(screen.getByRole('button', { name: 'Create Subscription' }));
    expect(sns.commandCalls(ListTopicsCommand).map((c) => c.args[0].input)).toEqual([{}]);
    const topics = screen.getByLabelText('Topic ARN') as HTMLSelectElement;
    expect([...topics.options].map((o) => [o.textContent, o.disabled])).toEqual([
      ['Select a Topic...', true], [topic('alerts'), false], [topic('news'), false]
    ]);
    expect(topics.value).toBe('');
    const protocols = screen.getByLabelText('Protocol') as HTMLSelectElement;
    expect([...protocols.options].map((o) => `${o.textContent}=${o.value}`)).toEqual([
      'HTTP=http', 'HTTPS=https', 'Email=email', 'Email-JSON=email-json', 'SMS=sms', 'SQS=sqs', 'Application=application', 'Lambda=lambda', 'Firehose=firehose'
    ]);
    expect(protocols.value).toBe('email');
  });

  it('logs a failed topic list to the console and offers no topics', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    sns.on(ListTopicsCommand).rejects(failure('Throttling', 'slow down'));
    await shown();
    await waitFor(() => expect(log).toHaveBeenCalledWith('Failed to load topics for subscription modal', expect.any(Error)));
    expect(alert()).toBeUndefined();
    await fireEvent.click(screen.getByRole('button', { name: 'Create Subscription' }));
    expect((screen.getByLabelText('Topic ARN') as HTMLSelectElement).options).toHaveLength(1);
  });

  it('subscribes, loads afresh and keeps the protocol; without a topic or endpoint it sends nothing', async () => {
    sns.on(SubscribeCommand).resolves({ SubscriptionArn: 'pending confirmation' });
    await shown();
    await fireEvent.click(screen.getByRole('button', { name: 'Create Subscription' }));
    const dialog = screen.getByRole('dialog', { name: 'Create Subscription' });
    await fireEvent.input(within(dialog).getByLabelText('Endpoint'), { target: { value: 'https://hooks.example.com/in' } });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Create' }));
    await tick();
    expect(sns.commandCalls(SubscribeCommand)).toHaveLength(0);

    await fireEvent.change(within(dialog).getByLabelText('Topic ARN'), { target: { value: topic('news') } });
    await fireEvent.change(within(dialog).getByLabelText('Protocol'), { target: { value: 'https' } });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(status()).toBe('Subscription created for https://hooks.example.com/in.'));
    expect(sns.commandCalls(SubscribeCommand)[0].args[0].input).toEqual({ TopicArn: topic('news'), Protocol: 'https', Endpoint: 'https://hooks.example.com/in' });
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(sns.commandCalls(ListSubscriptionsCommand)).toHaveLength(2));

    await fireEvent.click(screen.getByRole('button', { name: 'Create Subscription' }));
    expect((screen.getByLabelText('Topic ARN') as HTMLSelectElement).value).toBe('');
    expect((screen.getByLabelText('Endpoint') as HTMLInputElement).value).toBe('');
    expect((screen.getByLabelText('Protocol') as HTMLSelectElement).value).toBe('https');
    await fireEvent.change(screen.getByLabelText('Topic ARN'), { target: { value: topic('alerts') } });
    await fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    await tick();
    expect(sns.commandCalls(SubscribeCommand)).toHaveLength(1);
    expect(sns.commandCalls(ListTopicsCommand)).toHaveLength(1);
  });

  it('keeps the dialog open when Subscribe fails', async () => {
    sns.on(SubscribeCommand).rejects(failure('InvalidParameter', 'Invalid parameter: Endpoint'));
    await shown();
    await fireEvent.click(screen.getByRole('button', { name: 'Create Subscription' }));
    await fireEvent.change(screen.getByLabelText('Topic ARN'), { target: { value: topic('alerts') } });
    await fireEvent.input(screen.getByLabelText('Endpoint'), { target: { value: 'nope' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(alert()).toBe('Invalid parameter: Endpoint'));
    expect(screen.getByRole('dialog', { name: 'Create Subscription' })).toBeTruthy();
  });

  it('unsubscribes after confirmation; Cancel sends nothing', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValueOnce(false as never).mockResolvedValueOnce(true as never);
    sns.on(UnsubscribeCommand).resolves({});
    await shown();
    await fireEvent.click(deleteIn(0));
    await tick();
    expect(confirm).toHaveBeenCalledWith('Delete this subscription?');
    expect(sns.commandCalls(UnsubscribeCommand)).toHaveLength(0);
    await fireEvent.click(deleteIn(0));
    await waitFor(() => expect(status()).toBe('Subscription deleted.'));
    expect(sns.commandCalls(UnsubscribeCommand)[0].args[0].input).toEqual({ SubscriptionArn: confirmed.SubscriptionArn });
    await waitFor(() => expect(sns.commandCalls(ListSubscriptionsCommand)).toHaveLength(2));
  });

  it('shows a failed unsubscribe and keeps the rows', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    sns.on(UnsubscribeCommand).rejects(failure('AuthorizationError', 'denied'));
    await shown();
    await fireEvent.click(deleteIn(0));
    await waitFor(() => expect(alert()).toBe('denied'));
    expect(dataRows()).toHaveLength(3);
  });
});
