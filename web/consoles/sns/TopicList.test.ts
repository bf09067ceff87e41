import { CreateTopicCommand, DeleteTopicCommand, ListTopicsCommand, PublishCommand, SNSClient } from '@aws-sdk/client-sns';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import { installInstantAnimations } from '$lib/testing/webAnimations';
import TopicList from './TopicList.svelte';

installInstantAnimations();

const sns = mockClient(SNSClient);
const arn = (name: string) => `arn:aws:sns:us-east-1:123456789012:${name}`;

const dataRows = () => screen.getAllByRole('row').slice(1);
const firstCells = () => dataRows().map((r) => within(r).getAllByRole('cell')[0].textContent?.trim());
const rowOf = (name: string) => dataRows().find((r) => within(r).getAllByRole('cell')[0].textContent?.trim() === arn(name))!;
const status = () => screen.queryByRole('status')?.textContent?.trim();
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const tick = () => new Promise((r) => setTimeout(r, 20));
const failure = (name: string, message: string) => Object.assign(new Error(message), { name });
const lists = () => sns.commandCalls(ListTopicsCommand).map((c) => c.args[0].input.NextToken);

async function shown() {
  render(TopicList, { path: '/sns' });
  await waitFor(() => expect(sns.commandCalls(ListTopicsCommand)).toHaveLength(1));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
}

async function createTopic(name: string, fifo: boolean) {
  await fireEvent.click(screen.getByRole('button', { name: 'Create Topic' }));
  const dialog = screen.getByRole('dialog', { name: 'Create Topic' });
  await fireEvent.input(within(dialog).getByLabelText('Topic Name'), { target: { value: name } });
  const box = within(dialog).getByLabelText('FIFO Topic') as HTMLInputElement;
  if (box.checked !== fifo) await fireEvent.click(box);
  await fireEvent.click(within(dialog).getByRole('button', { name: 'Create' }));
}

beforeAll(() => loadClientsForTests('sns'), 60000);

beforeEach(() => {
  sns.reset();
  sns.on(ListTopicsCommand).resolves({ Topics: [{ TopicArn: arn('alerts') }, { TopicArn: arn('news.fifo') }] });
  signInForTests();
});

describe('the topic list', () => {
  it('lists the topics of the first page and clears the resource crumbs', async () => {
    breadcrumbStore.setResource('old', undefined, '/');
    await shown();
    expect(sns.commandCalls(ListTopicsCommand)[0].args[0].input).toEqual({ NextToken: undefined });
    expect(firstCells()).toEqual([arn('alerts'), arn('news.fifo')]);
    expect(screen.getByRole('columnheader', { name: 'Topic ARN' })).toBeTruthy();
    expect(screen.getByLabelText('Next page')).toHaveProperty('disabled', true);
    expect(breadcrumbStore.resources).toEqual([{ name: '', path: '/sns' }]);
  });

  it.each([
    ['an empty answer', () => sns.on(ListTopicsCommand).resolves({}), undefined],
    ['a failed answer', () => sns.on(ListTopicsCommand).rejects(failure('AuthorizationError', 'Not authorized')), 'Not authorized']
  ])('shows %s', async (_name, arrange, banner) => {
    arrange();
    await shown();
    expect(screen.getByText('No results found.')).toBeTruthy();
    expect(alert()).toBe(banner);
  });

  it('pages forward and back through the tokens', async () => {
    sns.on(ListTopicsCommand)
      .resolvesOnce({ Topics: [{ TopicArn: arn('p1') }], NextToken: 't1' })
      .resolvesOnce({ Topics: [{ TopicArn: arn('p2') }], NextToken: 't2' })
      .resolvesOnce({ Topics: [{ TopicArn: arn('p3') }] })
      .resolves({ Topics: [{ TopicArn: arn('p2') }], NextToken: 't2' });
    await shown();
    const next = screen.getByLabelText('Next page');
    const prev = screen.getByLabelText('Previous page');
    expect(prev).toHaveProperty('disabled', true);
    await fireEvent.click(next);
    await waitFor(() => expect(firstCells()).toEqual([arn('p2')]));
    await fireEvent.click(next);
    await waitFor(() => expect(firstCells()).toEqual([arn('p3')]));
    expect(next).toHaveProperty('disabled', true);
    await fireEvent.click(prev);
    await waitFor(() => expect(firstCells()).toEqual([arn('p2')]));
    expect(lists()).toEqual([undefined, 't1', 't2', 't1']);
  });

  it.each([
    ['news', true, { Name: 'news.fifo', Attributes: { FifoTopic: 'true' } }],
    ['news.fifo', true, { Name: 'news.fifo', Attributes: { FifoTopic: 'true' } }],
    ['news.fifo', false, { Name: 'news.fifo', Attributes: {} }]
  ])('creates %s (FIFO %s) and loads afresh', async (name, fifo, input) => {
    sns.on(CreateTopicCommand).resolves({ TopicArn: arn(input.Name) });
    await shown();
    await createTopic(name, fifo);
    await waitFor(() => expect(status()).toBe(`Topic ${input.Name} created.`));
    expect(sns.commandCalls(CreateTopicCommand)[0].args[0].input).toEqual(input);
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(lists()).toEqual([undefined, undefined]));
    await fireEvent.click(screen.getByRole('button', { name: 'Create Topic' }));
    expect((screen.getByLabelText('Topic Name') as HTMLInputElement).value).toBe('');
    expect((screen.getByLabelText('FIFO Topic') as HTMLInputElement).checked).toBe(false);
  });

  it('sends nothing for an empty name, and keeps the dialog open on a failure', async () => {
    sns.on(CreateTopicCommand).rejects(failure('InvalidParameter', 'Invalid parameter: Topic Name'));
    await shown();
    await createTopic('', false);
    await tick();
    expect(sns.commandCalls(CreateTopicCommand)).toHaveLength(0);
    expect(status()).toBeUndefined();
    expect(alert()).toBeUndefined();

    await createTopic('bad name', false);
    await waitFor(() => expect(alert()).toBe('Invalid parameter: Topic Name'));
    expect(screen.getByRole('dialog', { name: 'Create Topic' })).toBeTruthy();
    expect(lists()).toHaveLength(1);
  });

  it('deletes a topic after confirmation; Cancel sends nothing', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValueOnce(false as never).mockResolvedValueOnce(true as never);
    sns.on(DeleteTopicCommand).resolves({});
    await shown();
    await fireEvent.click(within(rowOf('alerts')).getByRole('button', { name: 'Delete' }));
    await tick();
    expect(confirm).toHaveBeenCalledWith('Delete this topic?');
    expect(sns.commandCalls(DeleteTopicCommand)).toHaveLength(0);

    await fireEvent.click(within(rowOf('alerts')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(status()).toBe('Topic deleted.'));
    expect(sns.commandCalls(DeleteTopicCommand)[0].args[0].input).toEqual({ TopicArn: arn('alerts') });
    await waitFor(() => expect(lists()).toHaveLength(2));
  });

  it('shows a failed delete and keeps the rows', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    sns.on(DeleteTopicCommand).rejects(failure('AuthorizationError', 'denied'));
    await shown();
    await fireEvent.click(within(rowOf('alerts')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(alert()).toBe('denied'));
    expect(dataRows()).toHaveLength(2);
    expect(lists()).toHaveLength(1);
  });

  it.each([
    ['alerts', 'Deploy', { TopicArn: arn('alerts'), Message: 'done', Subject: 'Deploy' }],
    ['alerts', '', { TopicArn: arn('alerts'), Message: 'done' }],
    ['news.fifo', '', { TopicArn: arn('news.fifo'), Message: 'done', MessageGroupId: 'default', MessageDeduplicationId: expect.any(String) }]
  ])('publishes to %s with the subject "%s"', async (topic, subject, input) => {
    sns.on(PublishCommand).resolves({ MessageId: 'm1' });
    await shown();
    await fireEvent.click(within(rowOf(topic)).getByRole('button', { name: 'Publish' }));
    const dialog = screen.getByRole('dialog', { name: 'Publish Message' });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Publish' }));
    await tick();
    expect(sns.commandCalls(PublishCommand)).toHaveLength(0);
    await fireEvent.input(within(dialog).getByLabelText('Subject (Optional)'), { target: { value: subject } });
    await fireEvent.input(within(dialog).getByLabelText('Message Body'), { target: { value: 'done' } });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Publish' }));
    await waitFor(() => expect(status()).toBe('Message published.'));
    expect(sns.commandCalls(PublishCommand)[0].args[0].input).toEqual(input);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('keeps the publish dialog open on a failure, and empties it for the next topic', async () => {
    sns.on(PublishCommand).rejects(failure('InvalidParameter', 'Message too long'));
    await shown();
    await fireEvent.click(within(rowOf('alerts')).getByRole('button', { name: 'Publish' }));
    await fireEvent.input(screen.getByLabelText('Subject (Optional)'), { target: { value: 's' } });
    await fireEvent.input(screen.getByLabelText('Message Body'), { target: { value: 'x' } });
    await fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Publish' }));
    await waitFor(() => expect(alert()).toBe('Message too long'));
    expect(screen.getByRole('dialog', { name: 'Publish Message' })).toBeTruthy();
    await fireEvent.click(screen.getByTitle('Close'));
    await fireEvent.click(within(rowOf('news.fifo')).getByRole('button', { name: 'Publish' }));
    expect((screen.getByLabelText('Subject (Optional)') as HTMLInputElement).value).toBe('');
    expect((screen.getByLabelText('Message Body') as HTMLTextAreaElement).value).toBe('');
    expect(screen.getByRole('dialog').textContent).toContain(arn('news.fifo'));
  });
});
