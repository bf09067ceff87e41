import { DeleteIdentityCommand, ListIdentitiesCommand, SendEmailCommand, SESClient, VerifyEmailIdentityCommand } from '@aws-sdk/client-ses';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import { installInstantAnimations } from '$lib/testing/webAnimations';
import IdentityList from './IdentityList.svelte';

installInstantAnimations();

const ses = mockClient(SESClient);

const dataRows = () => screen.getAllByRole('row').slice(1);
const firstCells = () => dataRows().map((r) => within(r).getAllByRole('cell')[0].textContent?.trim());
const rowOf = (name: string) => dataRows().find((r) => within(r).getAllByRole('cell')[0].textContent?.trim() === name)!;
const status = () => screen.queryByRole('status')?.textContent?.trim();
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const tick = () => new Promise((r) => setTimeout(r, 20));
const failure = (name: string, message: string) => Object.assign(new Error(message), { name });
const lists = () => ses.commandCalls(ListIdentitiesCommand).length;
const field = (dialog: HTMLElement, label: string) => within(dialog).getByLabelText(label) as HTMLInputElement | HTMLTextAreaElement;

async function shown() {
  render(IdentityList, { path: '/ses' });
  await waitFor(() => expect(lists()).toBe(1));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
}

async function openTest(identity: string) {
  await fireEvent.click(within(rowOf(identity)).getByRole('button', { name: 'Test' }));
  return screen.getByRole('dialog', { name: 'Send Test Email' });
}

beforeAll(() => loadClientsForTests('ses'), 60000);

beforeEach(() => {
  ses.reset();
  ses.on(ListIdentitiesCommand).resolves({ Identities: ['ops@example.com', 'example.com'] });
  signInForTests();
});

describe('the identity list', () => {
  it('lists the identities of one answer and links the other two pages', async () => {
    breadcrumbStore.setResource('old', undefined, '/');
    ses.on(ListIdentitiesCommand).resolves({ Identities: ['ops@example.com', 'example.com'], NextToken: 'more' });
    await shown();
    expect(ses.commandCalls(ListIdentitiesCommand)[0].args[0].input).toEqual({});
    expect(firstCells()).toEqual(['ops@example.com', 'example.com']);
    expect(screen.getByRole('columnheader', { name: 'Identity' })).toBeTruthy();
    expect(screen.getByLabelText('Next page')).toHaveProperty('disabled', true);
    const links = within(screen.getByRole('navigation', { name: 'SES pages' })).getAllByRole('link');
    expect(links.map((a) => [a.textContent?.trim(), a.getAttribute('href'), a.getAttribute('aria-current')])).toEqual([
      ['Identities', '/ses', 'page'],
      ['Configuration Sets', '/ses/configuration-sets', null],
      ['Templates', '/ses/templates', null]
    ]);
    expect(breadcrumbStore.resources).toEqual([{ name: '', path: '/ses' }]);
  });

  it('shows a failed list in the red banner', async () => {
    ses.on(ListIdentitiesCommand).rejects(failure('AccessDenied', 'not allowed'));
    await shown();
    expect(alert()).toBe('not allowed');
    expect(screen.getByText('No results found.')).toBeTruthy();
  });

  it('verifies an address, then loads afresh and empties the field; an empty address sends nothing', async () => {
    ses.on(VerifyEmailIdentityCommand).resolves({});
    await shown();
    await fireEvent.click(screen.getByRole('button', { name: 'Verify Identity' }));
    const dialog = screen.getByRole('dialog', { name: 'Verify New Email Identity' });
    expect(field(dialog, 'Email Address').type).toBe('email');
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Send Verification Email' }));
    await tick();
    expect(ses.commandCalls(VerifyEmailIdentityCommand)).toHaveLength(0);

    await fireEvent.input(field(dialog, 'Email Address'), { target: { value: 'new@example.com' } });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Send Verification Email' }));
    await waitFor(() => expect(status()).toBe('Verification email sent to new@example.com.'));
    expect(ses.commandCalls(VerifyEmailIdentityCommand)[0].args[0].input).toEqual({ EmailAddress: 'new@example.com' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(lists()).toBe(2);
    await fireEvent.click(screen.getByRole('button', { name: 'Verify Identity' }));
    expect(field(screen.getByRole('dialog'), 'Email Address').value).toBe('');
  });

  it('keeps the verify dialog and its address on a failure', async () => {
    ses.on(VerifyEmailIdentityCommand).rejects(failure('InvalidParameterValue', 'Invalid email address.'));
    await shown();
    await fireEvent.click(screen.getByRole('button', { name: 'Verify Identity' }));
    const dialog = screen.getByRole('dialog', { name: 'Verify New Email Identity' });
    await fireEvent.input(field(dialog, 'Email Address'), { target: { value: 'bad@example.com' } });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Send Verification Email' }));
    await waitFor(() => expect(alert()).toBe('Invalid email address.'));
    expect(field(screen.getByRole('dialog', { name: 'Verify New Email Identity' }), 'Email Address').value).toBe('bad@example.com');
    expect(lists()).toBe(1);
  });

  it('deletes an identity after confirmation; Cancel sends nothing and leaves the row', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValueOnce(false as never).mockResolvedValueOnce(true as never);
    ses.on(DeleteIdentityCommand).resolves({});
    await shown();
    await fireEvent.click(within(rowOf('example.com')).getByRole('button', { name: 'Delete' }));
    await tick();
    expect(confirm).toHaveBeenCalledWith('Delete identity example.com?');
    expect(ses.commandCalls(DeleteIdentityCommand)).toHaveLength(0);
    expect(firstCells()).toEqual(['ops@example.com', 'example.com']);
    expect(status()).toBeUndefined();

    await fireEvent.click(within(rowOf('example.com')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(status()).toBe('Identity example.com deleted.'));
    expect(ses.commandCalls(DeleteIdentityCommand)[0].args[0].input).toEqual({ Identity: 'example.com' });
    expect(lists()).toBe(2);
  });

  it('shows a failed delete and keeps the rows', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    ses.on(DeleteIdentityCommand).rejects(failure('Throttling', 'Rate exceeded'));
    await shown();
    await fireEvent.click(within(rowOf('ops@example.com')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(alert()).toBe('Rate exceeded'));
    expect(dataRows()).toHaveLength(2);
    expect(lists()).toBe(1);
  });

  it('opens the test form from a row with its initial texts and the sender read-only', async () => {
    await shown();
    const dialog = await openTest('ops@example.com');
    const from = field(dialog, 'From');
    expect(from.value).toBe('ops@example.com');
    expect(from.readOnly).toBe(true);
    expect(field(dialog, 'To').value).toBe('');
    expect(field(dialog, 'To').type).toBe('email');
    expect(field(dialog, 'Subject').value).toBe('SES Test Email');
    expect(field(dialog, 'Body').value).toBe('This is a test email sent from the Pellmoran for AWS application.');
    expect(field(dialog, 'Body').tagName).toBe('TEXTAREA');
  });

  it('sends nothing without a recipient, then sends one plain-text mail to one address', async () => {
    ses.on(SendEmailCommand).resolves({ MessageId: 'm-1' });
    await shown();
    const dialog = await openTest('ops@example.com');
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Send Email' }));
    await tick();
    expect(ses.commandCalls(SendEmailCommand)).toHaveLength(0);

    await fireEvent.input(field(dialog, 'To'), { target: { value: 'dev@example.com' } });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Send Email' }));
    await waitFor(() => expect(status()).toBe('Test email sent from ops@example.com to dev@example.com.'));
    expect(ses.commandCalls(SendEmailCommand)[0].args[0].input).toEqual({
      Source: 'ops@example.com',
      Destination: { ToAddresses: ['dev@example.com'] },
      Message: {
        Subject: { Data: 'SES Test Email' },
        Body: { Text: { Data: 'This is a test email sent from the Pellmoran for AWS application.' } }
      }
    });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(lists()).toBe(1);
  });

  it('keeps recipient, subject and body across sends, with the sender of the row chosen', async () => {
    ses.on(SendEmailCommand).resolves({ MessageId: 'm-1' });
    await shown();
    let dialog = await openTest('ops@example.com');
    await fireEvent.input(field(dialog, 'To'), { target: { value: 'dev@example.com' } });
    await fireEvent.input(field(dialog, 'Subject'), { target: { value: 'Hello' } });
    await fireEvent.input(field(dialog, 'Body'), { target: { value: 'Line one\nLine two' } });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Send Email' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    dialog = await openTest('example.com');
    expect([field(dialog, 'From'), field(dialog, 'To'), field(dialog, 'Subject'), field(dialog, 'Body')].map((f) => f.value)).toEqual([
      'example.com',
      'dev@example.com',
      'Hello',
      'Line one\nLine two'
    ]);
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Send Email' }));
    await waitFor(() => expect(status()).toBe('Test email sent from example.com to dev@example.com.'));
    const sent = ses.commandCalls(SendEmailCommand).map((c) => c.args[0].input);
    expect(sent[1]).toEqual({ ...sent[0], Source: 'example.com' });
  });

  it('keeps the test form open with what was typed when sending fails', async () => {
    ses.on(SendEmailCommand).rejects(failure('MessageRejected', 'Email address is not verified.'));
    await shown();
    const dialog = await openTest('ops@example.com');
    await fireEvent.input(field(dialog, 'To'), { target: { value: 'dev@example.com' } });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Send Email' }));
    await waitFor(() => expect(alert()).toBe('Email address is not verified.'));
    expect(field(screen.getByRole('dialog', { name: 'Send Test Email' }), 'To').value).toBe('dev@example.com');
    expect(status()).toBeUndefined();
  });
});
