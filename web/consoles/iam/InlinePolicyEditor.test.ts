import {
  GetGroupPolicyCommand,
  GetRolePolicyCommand,
  GetUserPolicyCommand,
  IAMClient,
  PutGroupPolicyCommand,
  PutRolePolicyCommand,
  PutUserPolicyCommand
} from '@aws-sdk/client-iam';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { editorText, typeInEditor } from '$lib/testing/jsonEditor';
import { installInstantAnimations } from '$lib/testing/webAnimations';
import InlinePolicyEditor from './InlinePolicyEditor.svelte';

installInstantAnimations();

const iam = mockClient(IAMClient);
const stored = '{"Version":"2012-10-17","Statement":[{"Effect":"Deny","Action":"*","Resource":"*","Condition":{"NumericLessThan":{"x":98765432109876543210}}}]}';
const tick = () => new Promise((r) => setTimeout(r, 20));
const dialog = () => screen.getByRole('dialog');
const save = () => fireEvent.click(within(dialog()).getByRole('button', { name: 'Save' }));

beforeAll(() => loadClientsForTests('iam'), 60000);

beforeEach(() => {
  iam.reset();
  signInForTests();
});

describe('the inline-policy dialog', () => {
  it.each([
    {
      type: 'User' as const,
      key: 'UserName',
      arrange: () => {
        iam.on(GetUserPolicyCommand).resolves({ PolicyName: 'Guard', PolicyDocument: encodeURIComponent(stored) });
        iam.on(PutUserPolicyCommand).resolves({});
      },
      names: ['GetUserPolicyCommand', 'PutUserPolicyCommand']
    },
    {
      type: 'Role' as const,
      key: 'RoleName',
      arrange: () => {
        iam.on(GetRolePolicyCommand).resolves({ PolicyName: 'Guard', PolicyDocument: encodeURIComponent(stored) });
        iam.on(PutRolePolicyCommand).resolves({});
      },
      names: ['GetRolePolicyCommand', 'PutRolePolicyCommand']
    },
    {
      type: 'Group' as const,
      key: 'GroupName',
      arrange: () => {
        iam.on(GetGroupPolicyCommand).resolves({ PolicyName: 'Guard', PolicyDocument: encodeURIComponent(stored) });
        iam.on(PutGroupPolicyCommand).resolves({});
      },
      names: ['GetGroupPolicyCommand', 'PutGroupPolicyCommand']
    }
  ])('loads and saves a $type policy by its own calls', async ({ type, key, arrange, names }) => {
    arrange();
    const onSaved = vi.fn();
    render(InlinePolicyEditor, { show: true, type, entityName: 'ops', policyName: 'Guard', onSaved });
    expect(screen.getByRole('dialog', { name: 'Edit Inline Policy: Guard' })).toBeTruthy();
    await waitFor(() => expect(editorText(dialog())).toContain('98765432109876543210'));
    expect(editorText(dialog())).toBe(
      '{\n    "Version": "2012-10-17",\n    "Statement": [\n        {\n            "Effect": "Deny",\n            "Action": "*",\n            "Resource": "*",\n            "Condition": {\n                "NumericLessThan": {\n                    "x": 98765432109876543210\n                }\n            }\n        }\n    ]\n}'
    );
    expect(iam.call(0).args[0].input).toStrictEqual({ [key]: 'ops', PolicyName: 'Guard' });

    const shown = editorText(dialog());
    await save();
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(screen.queryByRole('dialog')).toBeNull();
    // Saved unedited, the document goes back as shown, the big number as stored.
    expect(iam.call(1).args[0].input).toStrictEqual({ [key]: 'ops', PolicyName: 'Guard', PolicyDocument: shown });
    expect(iam.calls().map((c) => c.args[0].constructor.name)).toEqual(names);
  });

  it('starts a new policy from an empty statement list and saves it under the trimmed name', async () => {
    iam.on(PutGroupPolicyCommand).resolves({});
    render(InlinePolicyEditor, { show: true, type: 'Group', entityName: 'devs' });
    expect(screen.getByRole('dialog', { name: 'Create Inline Policy' })).toBeTruthy();
    expect(editorText(dialog())).toBe('{\n  "Version": "2012-10-17",\n  "Statement": []\n}');
    const name = within(dialog()).getByPlaceholderText('e.g. MyInlinePolicy') as HTMLInputElement;
    expect(name.disabled).toBe(false);
    expect(name.value).toBe('');

    await save();
    await fireEvent.input(name, { target: { value: '   ' } });
    await save();
    await tick();
    expect(iam.calls()).toHaveLength(0);
    expect(within(dialog()).queryByRole('alert')).toBeNull();

    await fireEvent.input(name, { target: { value: '  ReadLogs ' } });
    await save();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(iam.commandCalls(PutGroupPolicyCommand)[0].args[0].input).toStrictEqual({
      GroupName: 'devs',
      PolicyName: 'ReadLogs',
      PolicyDocument: '{\n  "Version": "2012-10-17",\n  "Statement": []\n}'
    });
  });

  it('refuses text that is not JSON and keeps the dialog and the text', async () => {
    render(InlinePolicyEditor, { show: true, type: 'User', entityName: 'alice' });
    await fireEvent.input(within(dialog()).getByLabelText('Policy Name'), { target: { value: 'P' } });
    typeInEditor('{"Version": ');
    await save();
    await waitFor(() => expect(within(dialog()).getByRole('alert').textContent).toMatch(/^Invalid JSON: ./));
    expect(iam.calls()).toHaveLength(0);
    expect(editorText(dialog())).toBe('{"Version": ');
  });

  it('shows a failed save in the dialog and stays open', async () => {
    iam.on(PutRolePolicyCommand).rejects(Object.assign(new Error('The policy is too large'), { name: 'LimitExceeded' }));
    const onSaved = vi.fn();
    render(InlinePolicyEditor, { show: true, type: 'Role', entityName: 'app', onSaved });
    await fireEvent.input(within(dialog()).getByLabelText('Policy Name'), { target: { value: 'Big' } });
    await save();
    await waitFor(() => expect(within(dialog()).getByRole('alert').textContent).toBe('The policy is too large'));
    expect(onSaved).not.toHaveBeenCalled();
  });

  // Save replaces the whole document of the policy named in the dialog: never
  // with the text of another policy, nor before or without its own.
  it('saves nothing over a policy whose document is on its way or could not be read', async () => {
    let answerB: (value: object) => void = () => {};
    iam.on(GetUserPolicyCommand, { PolicyName: 'A' }).resolves({ PolicyName: 'A', PolicyDocument: encodeURIComponent('{"Statement":"A"}') });
    iam.on(GetUserPolicyCommand, { PolicyName: 'B' }).callsFake(() => new Promise((r) => (answerB = r)));
    iam.on(GetUserPolicyCommand, { PolicyName: 'C' }).rejects(Object.assign(new Error('Rate exceeded'), { name: 'Throttling' }));
    iam.on(PutUserPolicyCommand).resolves({});
    const view = render(InlinePolicyEditor, { show: true, type: 'User', entityName: 'alice', policyName: 'A' });
    await waitFor(() => expect(editorText(dialog())).toContain('"A"'));

    await view.rerender({ show: false });
    await view.rerender({ show: true, policyName: 'B' });
    await waitFor(() => expect(screen.getByText('Loading policy document...')).toBeTruthy());
    expect(within(dialog()).getByRole('button', { name: 'Save' })).toHaveProperty('disabled', true);
    await save();

    await view.rerender({ show: false });
    await view.rerender({ show: true, policyName: 'C' });
    await waitFor(() => expect(within(dialog()).getByRole('alert').textContent).toBe('Rate exceeded'));
    expect(within(dialog()).getByRole('button', { name: 'Save' })).toHaveProperty('disabled', true);
    expect(dialog().querySelector('.cm-editor')).toBeNull();
    await save();
    // B's late answer belongs to an opening that is over.
    answerB({ PolicyName: 'B', PolicyDocument: encodeURIComponent('{"Statement":"B"}') });
    await tick();
    await save();
    await tick();
    expect(iam.commandCalls(PutUserPolicyCommand)).toHaveLength(0);
    expect(within(dialog()).getByRole('button', { name: 'Save' })).toHaveProperty('disabled', true);
  });

  it('keeps an edited document when a client arrives while the dialog is open', async () => {
    iam.on(GetUserPolicyCommand).resolves({ PolicyName: 'A', PolicyDocument: encodeURIComponent('{"Statement":"A"}') });
    render(InlinePolicyEditor, { show: true, type: 'User', entityName: 'alice', policyName: 'A' });
    await waitFor(() => expect(editorText(dialog())).toContain('"A"'));
    typeInEditor('{"Statement":"edited"}', dialog());
    signInForTests();
    await tick();
    expect(editorText(dialog())).toBe('{"Statement":"edited"}');
    expect(iam.commandCalls(GetUserPolicyCommand)).toHaveLength(1);
  });

  it('shows a failed load inside the dialog', async () => {
    iam.on(GetUserPolicyCommand).rejects(Object.assign(new Error('The user policy with name Gone cannot be found.'), { name: 'NoSuchEntity' }));
    render(InlinePolicyEditor, { show: true, type: 'User', entityName: 'alice', policyName: 'Gone' });
    await waitFor(() => expect(within(dialog()).getByRole('alert').textContent).toBe('The user policy with name Gone cannot be found.'));
    expect(screen.queryByText('Loading policy document...')).toBeNull();
  });
});
