import { CreateConfigurationSetCommand, DeleteConfigurationSetCommand, ListConfigurationSetsCommand, SESClient } from '@aws-sdk/client-ses';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { installInstantAnimations } from '$lib/testing/webAnimations';
import ConfigurationSetList from './ConfigurationSetList.svelte';

installInstantAnimations();

const ses = mockClient(SESClient);

const dataRows = () => screen.getAllByRole('row').slice(1);
const firstCells = () => dataRows().map((r) => within(r).getAllByRole('cell')[0].textContent?.trim());
const rowOf = (name: string) => dataRows().find((r) => within(r).getAllByRole('cell')[0].textContent?.trim() === name)!;
const status = () => screen.queryByRole('status')?.textContent?.trim();
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const tick = () => new Promise((r) => setTimeout(r, 20));
const failure = (name: string, message: string) => Object.assign(new Error(message), { name });
const lists = () => ses.commandCalls(ListConfigurationSetsCommand).length;

async function shown() {
  render(ConfigurationSetList, { path: '/ses/configuration-sets' });
  await waitFor(() => expect(lists()).toBe(1));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
}

async function create(name: string) {
  await fireEvent.click(screen.getByRole('button', { name: 'Create Config Set' }));
  const dialog = screen.getByRole('dialog', { name: 'Create Configuration Set' });
  await fireEvent.input(within(dialog).getByLabelText('Set Name'), { target: { value: name } });
  await fireEvent.click(within(dialog).getByRole('button', { name: 'Create' }));
}

beforeAll(() => loadClientsForTests('ses'), 60000);

beforeEach(() => {
  ses.reset();
  ses.on(ListConfigurationSetsCommand).resolves({ ConfigurationSets: [{ Name: 'tracking' }, { Name: 'bulk' }], NextToken: 'more' });
  signInForTests();
});

describe('the configuration set list', () => {
  it('lists the sets of the first answer under "Name" without paging', async () => {
    await shown();
    expect(ses.commandCalls(ListConfigurationSetsCommand)[0].args[0].input).toEqual({});
    expect(firstCells()).toEqual(['tracking', 'bulk']);
    expect(screen.getByRole('columnheader', { name: 'Name' })).toBeTruthy();
    expect(screen.getByLabelText('Next page')).toHaveProperty('disabled', true);
    expect(screen.getByRole('link', { name: 'Configuration Sets' }).getAttribute('aria-current')).toBe('page');
  });

  it('creates a set by name, reloads and empties the field; an empty name sends nothing', async () => {
    ses.on(CreateConfigurationSetCommand).resolves({});
    await shown();
    await create('');
    await tick();
    expect(ses.commandCalls(CreateConfigurationSetCommand)).toHaveLength(0);

    await create('events');
    await waitFor(() => expect(status()).toBe('Configuration set events created.'));
    expect(ses.commandCalls(CreateConfigurationSetCommand)[0].args[0].input).toEqual({ ConfigurationSet: { Name: 'events' } });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(lists()).toBe(2);
    await fireEvent.click(screen.getByRole('button', { name: 'Create Config Set' }));
    expect((screen.getByLabelText('Set Name') as HTMLInputElement).value).toBe('');
  });

  it('keeps the dialog and the name on a failed create', async () => {
    ses.on(CreateConfigurationSetCommand).rejects(failure('ConfigurationSetAlreadyExistsException', 'Configuration set <tracking> already exists.'));
    await shown();
    await create('tracking');
    await waitFor(() => expect(alert()).toBe('Configuration set <tracking> already exists.'));
    expect((within(screen.getByRole('dialog', { name: 'Create Configuration Set' })).getByLabelText('Set Name') as HTMLInputElement).value).toBe('tracking');
    expect(lists()).toBe(1);
  });

  it('deletes a set after confirmation; Cancel sends nothing', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValueOnce(false as never).mockResolvedValueOnce(true as never);
    ses.on(DeleteConfigurationSetCommand).resolves({});
    await shown();
    await fireEvent.click(within(rowOf('bulk')).getByRole('button', { name: 'Delete' }));
    await tick();
    expect(confirm).toHaveBeenCalledWith('Delete configuration set bulk?');
    expect(ses.commandCalls(DeleteConfigurationSetCommand)).toHaveLength(0);
    expect(firstCells()).toEqual(['tracking', 'bulk']);

    await fireEvent.click(within(rowOf('bulk')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(status()).toBe('Configuration set bulk deleted.'));
    expect(ses.commandCalls(DeleteConfigurationSetCommand)[0].args[0].input).toEqual({ ConfigurationSetName: 'bulk' });
    expect(lists()).toBe(2);
  });

  it('shows a failed delete in the red banner', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    ses.on(DeleteConfigurationSetCommand).rejects(failure('ConfigurationSetDoesNotExistException', 'Configuration set <bulk> does not exist.'));
    await shown();
    await fireEvent.click(within(rowOf('bulk')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(alert()).toBe('Configuration set <bulk> does not exist.'));
    expect(dataRows()).toHaveLength(2);
  });
});
