import { CreateTemplateCommand, DeleteTemplateCommand, ListTemplatesCommand, SESClient } from '@aws-sdk/client-ses';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { installInstantAnimations } from '$lib/testing/webAnimations';
import TemplateList from './TemplateList.svelte';

installInstantAnimations();

const ses = mockClient(SESClient);
const CREATED = new Date('2024-03-05T08:09:10Z');

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = (row: HTMLElement) => within(row).getAllByRole('cell').map((c) => c.textContent?.trim());
const rowOf = (name: string) => dataRows().find((r) => cells(r)[0] === name)!;
const status = () => screen.queryByRole('status')?.textContent?.trim();
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const tick = () => new Promise((r) => setTimeout(r, 20));
const failure = (name: string, message: string) => Object.assign(new Error(message), { name });
const lists = () => ses.commandCalls(ListTemplatesCommand).length;
const field = (label: string) => within(screen.getByRole('dialog', { name: 'Create Email Template' })).getByLabelText(label) as HTMLInputElement;

async function shown() {
  render(TemplateList, { path: '/ses/templates' });
  await waitFor(() => expect(lists()).toBe(1));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
}

async function fill(parts: Record<string, string>) {
  await fireEvent.click(screen.getByRole('button', { name: 'Create Template' }));
  for (const [label, value] of Object.entries(parts)) await fireEvent.input(field(label), { target: { value } });
  await fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Create' }));
}

beforeAll(() => loadClientsForTests('ses'), 60000);

beforeEach(() => {
  ses.reset();
  ses.on(ListTemplatesCommand).resolves({ TemplatesMetadata: [{ Name: 'welcome', CreatedTimestamp: CREATED }, { Name: 'bare' }], NextToken: 'more' });
  signInForTests();
});

describe('the template list', () => {
  it('lists name and local creation time, "-" without one, and does not page', async () => {
    await shown();
    expect(ses.commandCalls(ListTemplatesCommand)[0].args[0].input).toEqual({});
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent?.replace(/[▲▼]/g, '').trim())).toEqual(['Template Name', 'Created', 'Actions']);
    expect(dataRows().map((r) => cells(r).slice(0, 2))).toEqual([
      ['welcome', CREATED.toLocaleString()],
      ['bare', '-']
    ]);
    expect(screen.getByLabelText('Next page')).toHaveProperty('disabled', true);
  });

  it.each([
    [
      'all four parts',
      { 'Template Name': 'order', 'Subject Part': 'Order {{id}}', 'Text Part': 'Thanks', 'HTML Part': '<p>Thanks</p>' },
      { TemplateName: 'order', SubjectPart: 'Order {{id}}', TextPart: 'Thanks', HtmlPart: '<p>Thanks</p>' }
    ],
    ['only its name', { 'Template Name': 'order' }, { TemplateName: 'order', SubjectPart: '', TextPart: '', HtmlPart: '' }]
  ])('creates a template from %s, reloads and empties the form', async (_name, parts, template) => {
    ses.on(CreateTemplateCommand).resolves({});
    await shown();
    await fill(parts);
    await waitFor(() => expect(status()).toBe('Template order created.'));
    expect(ses.commandCalls(CreateTemplateCommand)[0].args[0].input).toEqual({ Template: template });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(lists()).toBe(2);
    await fireEvent.click(screen.getByRole('button', { name: 'Create Template' }));
    expect(['Template Name', 'Subject Part', 'Text Part', 'HTML Part'].map((l) => field(l).value)).toEqual(['', '', '', '']);
    expect(['Text Part', 'HTML Part'].map((l) => field(l).tagName)).toEqual(['TEXTAREA', 'TEXTAREA']);
  });

  it('sends nothing without a name, and keeps the form on a failure', async () => {
    ses.on(CreateTemplateCommand).rejects(failure('AlreadyExists', 'Template welcome already exists.'));
    await shown();
    await fill({ 'Subject Part': 'Hi' });
    await tick();
    expect(ses.commandCalls(CreateTemplateCommand)).toHaveLength(0);
    await fireEvent.input(field('Template Name'), { target: { value: 'welcome' } });
    await fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(alert()).toBe('Template welcome already exists.'));
    expect([field('Template Name').value, field('Subject Part').value]).toEqual(['welcome', 'Hi']);
    expect(lists()).toBe(1);
  });

  it('deletes a template after confirmation; Cancel sends nothing', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValueOnce(false as never).mockResolvedValueOnce(true as never);
    ses.on(DeleteTemplateCommand).resolves({});
    await shown();
    await fireEvent.click(within(rowOf('welcome')).getByRole('button', { name: 'Delete' }));
    await tick();
    expect(confirm).toHaveBeenCalledWith('Delete template welcome?');
    expect(ses.commandCalls(DeleteTemplateCommand)).toHaveLength(0);

    await fireEvent.click(within(rowOf('welcome')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(status()).toBe('Template welcome deleted.'));
    expect(ses.commandCalls(DeleteTemplateCommand)[0].args[0].input).toEqual({ TemplateName: 'welcome' });
    expect(lists()).toBe(2);
  });

  it('shows a failed delete and keeps the rows', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    ses.on(DeleteTemplateCommand).rejects(failure('TemplateDoesNotExist', 'Template welcome does not exist.'));
    await shown();
    await fireEvent.click(within(rowOf('welcome')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(alert()).toBe('Template welcome does not exist.'));
    expect(dataRows()).toHaveLength(2);
  });

  it('sorts "Created" by time, not as text', async () => {
    // As text, 1/10/2024 comes before 1/2/2024.
    const days = [new Date(2024, 0, 2, 9), new Date(2024, 0, 10, 9), new Date(2024, 1, 1, 9)];
    ses.on(ListTemplatesCommand).resolves({ TemplatesMetadata: [{ Name: 'feb', CreatedTimestamp: days[2] }, { Name: 'jan-2', CreatedTimestamp: days[0] }, { Name: 'jan-10', CreatedTimestamp: days[1] }] });
    await shown();
    const created = screen.getAllByRole('columnheader')[1];
    await fireEvent.click(created);
    expect(dataRows().map((r) => cells(r)[0])).toEqual(['jan-2', 'jan-10', 'feb']);
    await fireEvent.click(created);
    expect(dataRows().map((r) => cells(r)[0])).toEqual(['feb', 'jan-10', 'jan-2']);
  });

  it('keeps the blue line over a refused delete until the next success replaces it; the red banner goes when the list loads', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    ses.on(DeleteTemplateCommand).rejectsOnce(failure('TemplateDoesNotExist', 'Template bare does not exist.')).resolves({});
    ses.on(CreateTemplateCommand).resolves({});
    await shown();
    await fill({ 'Template Name': 'order' });
    await waitFor(() => expect(status()).toBe('Template order created.'));
    await waitFor(() => expect(within(rowOf('bare')).getByRole('button', { name: 'Delete' })).toHaveProperty('disabled', false));
    await fireEvent.click(within(rowOf('bare')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(alert()).toBe('Template bare does not exist.'));
    expect(status()).toBe('Template order created.');
    await fireEvent.click(within(rowOf('bare')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(status()).toBe('Template bare deleted.'));
    await waitFor(() => expect(alert()).toBeUndefined());
  });
});
