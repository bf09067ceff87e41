import { ListSecretsCommand, SecretsManagerClient } from '@aws-sdk/client-secrets-manager';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import SecretList from './SecretList.svelte';

const sm = mockClient(SecretsManagerClient);
// Late in the day in UTC: the date shown is the UTC one, whatever the machine's zone.
const accessed = new Date('2024-07-09T23:30:00Z');

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = () => dataRows().map((r) => within(r).getAllByRole('cell').map((c) => c.textContent?.trim()));
const alert = () => screen.queryByRole('alert')?.textContent?.trim();

beforeAll(() => loadClientsForTests('secretsManager'), 60000);

beforeEach(() => {
  sm.reset();
  vi.mocked(goto).mockClear();
  signInForTests();
});

describe('the secret list', () => {
  it('lists the secrets with MaxResults 50 and opens one by its name', async () => {
    sm.on(ListSecretsCommand).resolves({
      SecretList: [
        { Name: 'prod/db', Description: 'Database login', LastAccessedDate: accessed, ARN: 'arn:aws:secretsmanager:us-east-1:123456789012:secret:prod/db-AbCdEf' },
        { Name: 'api key' }
      ]
    });
    breadcrumbStore.setResource('old', undefined, '/');
    render(SecretList, { path: '/secretsmanager' });
    await waitFor(() => expect(cells()).toHaveLength(2));
    expect(cells()).toEqual([
      ['prod/db', 'Database login', accessed.toLocaleDateString(undefined, { timeZone: 'UTC' })],
      ['api key', '-', '']
    ]);
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent?.trim())).toEqual(['Name', 'Description', 'Last Accessed (UTC)']);
    expect(sm.commandCalls(ListSecretsCommand)[0].args[0].input).toStrictEqual({ MaxResults: 50, NextToken: undefined });
    expect(breadcrumbStore.resources).toEqual([{ name: '', path: '/secretsmanager' }]);
    await fireEvent.click(within(dataRows()[0]).getByRole('button', { name: 'prod/db' }));
    expect(goto).toHaveBeenCalledWith('/secretsmanager/prod%2Fdb');
  });

  it('pages by NextToken', async () => {
    sm.on(ListSecretsCommand, { NextToken: undefined }).resolves({ SecretList: [{ Name: 'one' }], NextToken: 't2' });
    sm.on(ListSecretsCommand, { NextToken: 't2' }).resolves({ SecretList: [{ Name: 'two' }] });
    render(SecretList, { path: '/secretsmanager' });
    await waitFor(() => expect(cells()[0][0]).toBe('one'));
    await fireEvent.click(screen.getByLabelText('Next page'));
    await waitFor(() => expect(cells()[0][0]).toBe('two'));
    expect(screen.getByLabelText('Next page')).toHaveProperty('disabled', true);
    await fireEvent.click(screen.getByLabelText('Previous page'));
    await waitFor(() => expect(cells()[0][0]).toBe('one'));
    expect(sm.commandCalls(ListSecretsCommand).map((c) => c.args[0].input.NextToken)).toEqual([undefined, 't2', undefined]);
  });

  it('shows a failed load in the red banner', async () => {
    sm.on(ListSecretsCommand).rejects(Object.assign(new Error('not authorized to perform: secretsmanager:ListSecrets'), { name: 'AccessDeniedException' }));
    render(SecretList, { path: '/secretsmanager' });
    await waitFor(() => expect(alert()).toBe('not authorized to perform: secretsmanager:ListSecrets'));
  });
});
