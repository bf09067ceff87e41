// The EC2 console's other tabs against moto: a security group reached from its
// instance, inbound rules added for each kind of source and one row deleted
// (EC2 revokes only that entry), groups created and deleted; a key pair whose
// private key shows once and then nowhere; a volume and a snapshot created and
// deleted; two Elastic IPs allocated and one released; an AMI deregistered
// after a cancelled question. moto makes a volume available and a snapshot
// completed at once: the proxy's edit faults tell what EC2 does meanwhile
// (creating, pending; ec2-pages.js).
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import {
  CreateImageCommand, CreateKeyPairCommand, CreateVolumeCommand, DeleteSnapshotCommand, DeregisterImageCommand, DescribeAddressesCommand,
  DescribeImagesCommand, DescribeKeyPairsCommand, DescribeSecurityGroupsCommand, DescribeSnapshotsCommand, DescribeVolumesCommand, EC2Client,
  ModifyImageAttributeCommand,
} from '@aws-sdk/client-ec2';
import { By, Key } from 'selenium-webdriver';
import { launchProgram } from '../harness/program.js';
import { placesHoldingSecrets } from '../harness/secrets.js';
import { ARM64_IMAGE, seedInstances, seedSecurityGroup, seedVpc } from '../harness/seed.js';
import { awsClient } from '../harness/sdk.js';
import { fakeAdmin, proxyAdmin } from '../harness/stack.js';
import {
  answerConfirmation, banners, choose, clickWhenThere, DEFAULT_PROFILE, openTab, path, row, signIn, tableRows, waitForMessage, waitForText,
} from './console-pages.js';
import { anyBut, ec2Tells } from './ec2-pages.js';

// What moto made of the seed (its ids are its own).
let WEB;
let SG_WEB;
let SG_LB;
let VOLUME;
let AMI_BASE;
let AMI_BARE;
let VPC;

const ec2 = () => awsClient(EC2Client);

async function seed() {
  const vpc = await seedVpc();
  VPC = vpc.VpcId;
  SG_WEB = await seedSecurityGroup({
    GroupName: 'e2e-web-sg', Description: 'Web servers', VpcId: VPC,
    IpPermissions: [{ IpProtocol: 'tcp', FromPort: 443, ToPort: 443, IpRanges: [{ CidrIp: '10.0.0.0/8', Description: 'office' }, { CidrIp: '192.168.0.0/16' }] }],
  });
  SG_LB = await seedSecurityGroup({ GroupName: 'e2e-lb-sg', Description: 'Load balancers', VpcId: VPC });
  // An arm64 instance, so that the image made of it is arm64. moto lists the
  // snapshot behind Amazon's image as the account's own: once the instance
  // runs, the image goes, and that snapshot with it.
  [{ InstanceId: WEB }] = await seedInstances([{ Name: 'e2e-web', ImageId: ARM64_IMAGE, SecurityGroupIds: [SG_WEB] }], { vpc });
  const [{ BlockDeviceMappings: [source] }] = (await ec2().send(new DescribeImagesCommand({ ImageIds: [ARM64_IMAGE] }))).Images;
  await ec2().send(new DeregisterImageCommand({ ImageId: ARM64_IMAGE }));
  await ec2().send(new DeleteSnapshotCommand({ SnapshotId: source.Ebs.SnapshotId }));
  ({ VolumeId: VOLUME } = await ec2().send(new CreateVolumeCommand({ Size: 8, AvailabilityZone: 'us-east-1a', TagSpecifications: [{ ResourceType: 'volume', Tags: [{ Key: 'Name', Value: 'e2e-data' }] }] })));
  await ec2().send(new CreateKeyPairCommand({ KeyName: 'e2e-existing', KeyType: 'rsa' }));
}

// What EC2 holds, one list at a time.
const held = {
  securityGroups: async () => (await ec2().send(new DescribeSecurityGroupsCommand({}))).SecurityGroups,
  keyPairs: async () => (await ec2().send(new DescribeKeyPairsCommand({ IncludePublicKey: true }))).KeyPairs,
  volumes: async () => (await ec2().send(new DescribeVolumesCommand({}))).Volumes,
  snapshots: async () => (await ec2().send(new DescribeSnapshotsCommand({ OwnerIds: ['self'] }))).Snapshots,
  addresses: async () => (await ec2().send(new DescribeAddressesCommand({}))).Addresses,
  images: async () => (await ec2().send(new DescribeImagesCommand({ Owners: ['self'] }))).Images,
};
const ec2State = async () => Object.fromEntries(await Promise.all(Object.entries(held).map(async ([k, read]) => [k, await read()])));
const ec2Calls = async (action) => (await fakeAdmin.calls()).filter((c) => c.service === 'ec2' && c.action === action);
const listed = async (app, text) => (await tableRows(app)).some((r) => r.includes(text));

async function dialogNamed(app, title) {
  return app.driver.findElement(By.css(`[role="dialog"][aria-label="${title}"]`));
}

async function noDialog(app) {
  await app.waitFor(async () => (await app.driver.findElements(By.css('[role="dialog"]'))).length === 0, { what: 'the dialog to close' });
}

// The field of a dialog under its label; what it held is replaced by the text.
async function fill(dialog, label, text) {
  const field = await dialog.findElement(By.xpath(`.//label[contains(normalize-space(), "${label}")]//*[self::input or self::textarea]`));
  await field.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  if (text !== '') await field.sendKeys(text);
}

async function inRow(app, cell, button) {
  await (await (await row(app, cell)).findElement(By.xpath(`.//button[normalize-space()="${button}"]`))).click();
}

// The body rows of the panel with this heading.
async function panelRows(app, title) {
  return app.driver.executeScript(`
    const panel = [...document.querySelectorAll('main section')].find((s) => s.querySelector('h2')?.textContent.trim() === arguments[0]);
    return panel ? [...panel.querySelectorAll('tbody tr')].map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent.trim())) : null;`, title);
}

async function openTabAt(app, label, route) {
  await openTab(app, label);
  await app.waitFor(async () => (await path(app)) === route, { what: `the ${label} tab` });
}

describe('EC2 security groups, images, volumes, snapshots, key pairs and Elastic IPs', () => {
  let app;
  before(async () => {
    await fakeAdmin.reset();
    await proxyAdmin.clear();
    await seed();
    app = await launchProgram({ name: 'ec2-resources', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  after(async () => {
    await app?.stop();
    await proxyAdmin.clear();
  });

  describe('security groups', () => {
    it('reaches the group page from the instance page\'s security link', async () => {
      await app.driver.get(`${await app.origin()}/ec2/instances/${WEB}`);
      await clickWhenThere(app, By.xpath(`//main//a[normalize-space()="e2e-web-sg"]`), { timeoutMs: 20000 });
      await app.waitFor(async () => (await path(app)) === `/ec2/security-groups/${SG_WEB}`, { what: 'the group page' });
      await waitForText(app, 'Inbound Rules');
      await app.waitFor(async () => (await panelRows(app, 'Inbound Rules'))?.length === 2, { what: 'the two inbound rows' });
      const text = await app.documentText();
      for (const t of ['e2e-web-sg', SG_WEB, VPC, 'Web servers', `e2e-web-sg (${SG_WEB})`]) assert.ok(text.includes(t), `the page shows ${t}`);
      assert.deepEqual(await panelRows(app, 'Inbound Rules'), [
        ['TCP', '443', '10.0.0.0/8', 'office', 'Delete'],
        ['TCP', '443', '192.168.0.0/16', '-', 'Delete'],
      ]);
      assert.deepEqual(await panelRows(app, 'Outbound Rules'), [['All', 'All', '0.0.0.0/0', '-', 'Delete']]);
    });

    it('adds an inbound rule for a group, an IPv6 range and an IPv4 range', async () => {
      const sources = [[SG_LB, 'from the balancers'], ['2001:db8::/32', ''], ['203.0.113.0/24', 'partners']];
      for (const [source, description] of sources) {
        await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Add Inbound Rule"]'));
        const dialog = await dialogNamed(app, 'Add Inbound Rule');
        await fill(dialog, 'Port Range', '8080-8090');
        await fill(dialog, 'Source', source);
        await fill(dialog, 'Description (Optional)', description);
        if (source === SG_LB) await app.screenshot('ec2-add-inbound-rule-dialog');
        await dialog.findElement(By.xpath('.//button[normalize-space()="Add Rule"]')).click();
        await noDialog(app);
        await app.waitFor(async () => (await panelRows(app, 'Inbound Rules')).some((r) => r[2] === source), { what: `the rule for ${source}` });
      }
      await waitForMessage(app, 'Inbound rule added successfully.');
      assert.deepEqual((await panelRows(app, 'Inbound Rules')).slice(2), [
        ['TCP', '8080-8090', '203.0.113.0/24', 'partners', 'Delete'],
        ['TCP', '8080-8090', '2001:db8::/32', '-', 'Delete'],
        ['TCP', '8080-8090', SG_LB, 'from the balancers', 'Delete'],
      ]);
      const group = (await held.securityGroups()).find((g) => g.GroupId === SG_WEB);
      assert.deepEqual(group.IpPermissions[1], {
        IpProtocol: 'tcp', FromPort: 8080, ToPort: 8090,
        IpRanges: [{ CidrIp: '203.0.113.0/24', Description: 'partners' }],
        Ipv6Ranges: [{ CidrIpv6: '2001:db8::/32' }],
        UserIdGroupPairs: [{ GroupId: SG_LB, UserId: '123456789012', Description: 'from the balancers' }],
        PrefixListIds: [],
      });
      assert.equal((await ec2Calls('AuthorizeSecurityGroupIngress')).length, 3);
      await app.screenshot('ec2-security-group');
    });

    it('shows the refusal of a prefix list typed as the source, with the dialog still open', async () => {
      await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Add Outbound Rule"]'));
      const dialog = await dialogNamed(app, 'Add Outbound Rule');
      await choose(await dialog.findElement(By.xpath('.//label[contains(normalize-space(), "Protocol")]//select')), '-1');
      assert.equal((await dialog.findElements(By.xpath('.//label[contains(normalize-space(), "Port Range")]'))).length, 0);
      await fill(dialog, 'Destination', 'pl-0e2e0001');
      await dialog.findElement(By.xpath('.//button[normalize-space()="Add Rule"]')).click();
      await app.waitFor(async () => (await banners(app)).error.length > 0, { what: 'the red banner' });
      // moto's words for the refusal.
      assert.deepEqual((await banners(app)).error, ["invalid CIDR subnet specification: {'CidrIp': 'pl-0e2e0001'}"]);
      await dialog.findElement(By.css('button[title="Close"]')).click();
      await noDialog(app);
    });

    it('deletes one row of a permission, and EC2 revokes only that entry', async () => {
      const before = (await held.securityGroups()).find((g) => g.GroupId === SG_WEB);
      const rowOf = async () => app.driver.findElement(By.xpath('//main//section[.//h2[normalize-space()="Inbound Rules"]]//tbody/tr[td[normalize-space()="192.168.0.0/16"]]'));
      await answerConfirmation(app, async () => (await (await rowOf()).findElement(By.xpath('.//button[normalize-space()="Delete"]'))).click(), 'Return');
      await waitForMessage(app, 'Rule deleted successfully.');
      await app.waitFor(async () => !(await panelRows(app, 'Inbound Rules')).some((r) => r[2] === '192.168.0.0/16'), { what: 'the row to go' });
      const group = (await held.securityGroups()).find((g) => g.GroupId === SG_WEB);
      assert.deepEqual(group.IpPermissions, [
        { ...before.IpPermissions[0], IpRanges: [{ CidrIp: '10.0.0.0/8', Description: 'office' }] },
        before.IpPermissions[1],
      ]);
      assert.deepEqual(group.IpPermissionsEgress, before.IpPermissionsEgress);
      assert.deepEqual((await ec2Calls('RevokeSecurityGroupIngress')).map((c) => c.status), [200]);
      assert.equal((await panelRows(app, 'Inbound Rules')).length, 4);
    });

    it('creates a group in the list and deletes it after OK', async () => {
      await openTabAt(app, 'Security Groups', '/ec2/security-groups');
      await row(app, 'e2e-web-sg');
      await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Create Security Group"]'));
      const dialog = await dialogNamed(app, 'Create Security Group');
      await fill(dialog, 'Group Name', 'e2e-new-sg');
      await fill(dialog, 'Description', 'Made in the page');
      await dialog.findElement(By.xpath('.//button[normalize-space()="Create"]')).click();
      await waitForMessage(app, 'Security group e2e-new-sg created.');
      await noDialog(app);
      const created = (await held.securityGroups()).find((g) => g.GroupName === 'e2e-new-sg');
      assert.equal(created.Description, 'Made in the page');
      await app.waitFor(() => listed(app, created.GroupId), { what: 'the new group in the list' });
      await app.screenshot('ec2-security-groups');

      await answerConfirmation(app, () => inRow(app, created.GroupId, 'Delete'), 'Return');
      await waitForMessage(app, `Security group ${created.GroupId} deleted.`);
      await app.waitFor(async () => !(await listed(app, created.GroupId)), { what: 'the group to leave the list' });
      assert.ok(!(await held.securityGroups()).some((g) => g.GroupId === created.GroupId));
    });
  });

  describe('key pairs', () => {
    let material;

    it('creates a key pair and shows its private key once', async () => {
      await openTabAt(app, 'Key Pairs', '/ec2/key-pairs');
      await row(app, 'e2e-existing');
      await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Create Key Pair"]'));
      const dialog = await dialogNamed(app, 'Create Key Pair');
      await fill(dialog, 'Key Name', 'e2e-ci-key');
      await dialog.findElement(By.xpath('.//button[normalize-space()="Create"]')).click();
      await waitForMessage(app, 'Key pair e2e-ci-key created. COPY THE PRIVATE KEY NOW!');
      const area = await app.driver.findElement(By.xpath('//div[@role="dialog"]//label[contains(normalize-space(), "Private Key Material (Save now!)")]//textarea'));
      material = await app.driver.executeScript('return arguments[0].value', area);
      // The key itself never goes into a message of this test (moto ends it with a line end).
      assert.ok(/^-----BEGIN RSA PRIVATE KEY-----\n[\s\S]+\n-----END RSA PRIVATE KEY-----\n?$/.test(material), 'the dialog shows a PEM private key');
      assert.equal(await area.getAttribute('readonly'), 'true');
      await app.waitFor(() => listed(app, 'e2e-ci-key'), { what: 'the new key pair in the list' });
      const created = (await held.keyPairs()).find((k) => k.KeyName === 'e2e-ci-key');
      assert.ok((await tableRows(app)).some((r) => r[0] === 'e2e-ci-key' && r[1] === created.KeyPairId && r[2] === created.KeyFingerprint && r[3] === 'rsa'));
      await (await dialogNamed(app, 'Create Key Pair')).findElement(By.xpath('.//button[normalize-space()="Close"]')).click();
      await noDialog(app);
    });

    it('has the key nowhere once the dialog is reopened or the page left', async () => {
      const pageHolds = async () => {
        const text = await app.driver.executeScript(`return document.documentElement.outerHTML
          + [...document.querySelectorAll('textarea, input')].map((e) => e.value).join('\\n')
          + JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }) + location.href;`);
        return text.includes(material);
      };
      assert.equal(await pageHolds(), false, 'the page holds the key after Close');
      await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Create Key Pair"]'));
      const dialog = await dialogNamed(app, 'Create Key Pair');
      const name = await dialog.findElement(By.xpath('.//label[contains(normalize-space(), "Key Name")]//input'));
      assert.equal(await app.driver.executeScript('return arguments[0].value', name), 'e2e-ci-key');
      assert.equal(await pageHolds(), false, 'the reopened dialog holds the key');
      await dialog.findElement(By.css('button[title="Close"]')).click();
      await noDialog(app);

      await openTabAt(app, 'Volumes', '/ec2/volumes');
      await openTabAt(app, 'Key Pairs', '/ec2/key-pairs');
      await row(app, 'e2e-ci-key');
      assert.equal(await pageHolds(), false, 'the page holds the key after it was left');
      assert.deepEqual(placesHoldingSecrets(app, [material]), []);
      assert.equal(JSON.stringify(await ec2State()).includes(material), false, 'EC2 answers the key again');
    });

    it('deletes the key pair after OK', async () => {
      await answerConfirmation(app, () => inRow(app, 'e2e-ci-key', 'Delete'), 'Return');
      await waitForMessage(app, 'Key pair e2e-ci-key deleted.');
      await app.waitFor(async () => !(await listed(app, 'e2e-ci-key')), { what: 'the key pair to leave the list' });
      assert.deepEqual((await held.keyPairs()).map((k) => k.KeyName), ['e2e-existing']);
    });
  });

  describe('volumes and snapshots', () => {
    it('creates a gp3 volume of the typed size and deletes it', async () => {
      const before = (await held.volumes()).map((v) => v.VolumeId);
      await openTabAt(app, 'Volumes', '/ec2/volumes');
      await row(app, 'e2e-data');
      await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Create Volume"]'));
      const dialog = await dialogNamed(app, 'Create Volume');
      const value = (label) => app.driver.executeScript('return arguments[0].value', dialog.findElement(By.xpath(`.//label[contains(normalize-space(), "${label}")]//input`)));
      assert.deepEqual([await value('Size (GiB)'), await value('Availability Zone')], ['8', 'us-east-1a']);
      await fill(dialog, 'Size (GiB)', '20');
      await fill(dialog, 'Availability Zone', 'us-east-1c');
      // EC2 tells a new volume creating for a while.
      await ec2Tells('DescribeVolumes', { idTag: 'volumeId', ids: anyBut(before), stateTag: 'status', state: 'creating' });
      await dialog.findElement(By.xpath('.//button[normalize-space()="Create"]')).click();
      await waitForMessage(app, 'Volume created in us-east-1c.');
      await noDialog(app);
      const created = (await held.volumes()).find((v) => !before.includes(v.VolumeId));
      assert.deepEqual([created.Size, created.AvailabilityZone, created.VolumeType], [20, 'us-east-1c', 'gp3']);
      await app.waitFor(() => listed(app, created.VolumeId), { what: 'the new volume in the list' });
      const shown = (await tableRows(app)).find((r) => r[1] === created.VolumeId);
      assert.deepEqual(shown.slice(0, 6), ['-', created.VolumeId, '20 GiB', 'creating', 'gp3', 'us-east-1c']);
      assert.equal((await tableRows(app)).find((r) => r[0] === 'e2e-data')[3], 'available');
      await proxyAdmin.clear();

      await answerConfirmation(app, () => inRow(app, created.VolumeId, 'Delete'), 'Return');
      await waitForMessage(app, `Volume ${created.VolumeId} deleted.`);
      await app.waitFor(async () => !(await listed(app, created.VolumeId)), { what: 'the volume to leave the list' });
      assert.deepEqual((await held.volumes()).map((v) => v.VolumeId), before);
      assert.ok(before.includes(VOLUME));
    });

    it('creates a snapshot of the seeded volume and deletes it', async () => {
      await openTabAt(app, 'Snapshots', '/ec2/snapshots');
      await waitForText(app, 'No results found.');
      await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Create Snapshot"]'));
      const dialog = await dialogNamed(app, 'Create Snapshot');
      await fill(dialog, 'Volume ID', VOLUME);
      await fill(dialog, 'Description (Optional)', 'e2e nightly');
      // EC2 tells a new snapshot pending for a while.
      await ec2Tells('DescribeSnapshots', { idTag: 'snapshotId', ids: anyBut([]), stateTag: 'status', state: 'pending' });
      await dialog.findElement(By.xpath('.//button[normalize-space()="Create"]')).click();
      await waitForMessage(app, `Snapshot creation initiated for ${VOLUME}.`);
      await noDialog(app);
      const [created, ...others] = (await held.snapshots());
      assert.deepEqual(others, []);
      assert.deepEqual([created.VolumeId, created.Description, created.VolumeSize], [VOLUME, 'e2e nightly', 8]);
      await app.waitFor(() => listed(app, created.SnapshotId), { what: 'the new snapshot in the list' });
      assert.deepEqual((await tableRows(app))[0].slice(0, 5), [created.SnapshotId, 'e2e nightly', '8 GiB', 'pending', VOLUME]);
      await proxyAdmin.clear();

      await answerConfirmation(app, () => inRow(app, created.SnapshotId, 'Delete'), 'Return');
      await waitForMessage(app, `Snapshot ${created.SnapshotId} deleted.`);
      await app.waitFor(async () => !(await listed(app, created.SnapshotId)), { what: 'the snapshot to leave the list' });
      assert.deepEqual((await held.snapshots()), []);
    });
  });

  describe('Elastic IPs', () => {
    it('allocates an address per press and releases one of two', async () => {
      await openTabAt(app, 'Elastic IPs', '/ec2/elastic-ips');
      await waitForText(app, 'No results found.');
      for (const count of [1, 2]) {
        await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Allocate Elastic IP"]'));
        await app.waitFor(async () => (await held.addresses()).length === count, { what: `address ${count} in EC2` });
        await app.waitFor(async () => (await tableRows(app)).length === count, { what: `${count} rows` });
      }
      await waitForMessage(app, 'Elastic IP allocated.');
      const [first, second] = (await held.addresses());
      assert.deepEqual((await tableRows(app)).map((r) => r.slice(0, 5)).sort(), [
        ['-', first.PublicIp, first.AllocationId, '-', '-'],
        ['-', second.PublicIp, second.AllocationId, '-', '-'],
      ].sort());
      await app.screenshot('ec2-elastic-ips');

      await answerConfirmation(app, () => inRow(app, first.PublicIp, 'Release'), 'Return');
      await waitForMessage(app, `Elastic IP ${first.PublicIp} released.`);
      await app.waitFor(async () => !(await listed(app, first.PublicIp)), { what: 'the address to leave the list' });
      assert.deepEqual((await held.addresses()).map((a) => a.AllocationId), [second.AllocationId]);
      assert.deepEqual((await ec2Calls('AllocateAddress')).length, 2);
    });
  });

  describe('AMIs', () => {
    // An image made from the arm64 instance, and one without a name made from
    // an x86_64 one and made public (each brings a snapshot of its instance's
    // volume, so after the snapshot scenario).
    before(async () => {
      ({ ImageId: AMI_BASE } = await ec2().send(new CreateImageCommand({ InstanceId: WEB, Name: 'e2e-base-image' })));
      const [{ InstanceId: plain }] = await seedInstances([{}]);
      ({ ImageId: AMI_BARE } = await ec2().send(new CreateImageCommand({ InstanceId: plain })));
      await ec2().send(new ModifyImageAttributeCommand({ ImageId: AMI_BARE, LaunchPermission: { Add: [{ Group: 'all' }] } }));
    });

    it('lists the images, sends nothing on Cancel and deregisters after OK', async () => {
      await openTabAt(app, 'AMIs', '/ec2/amis');
      await row(app, 'e2e-base-image');
      const rows = (await tableRows(app)).map((r) => [r[0], r[1], r[2], r[4], r[5], r[6]]);
      assert.deepEqual(rows, [
        ['e2e-base-image', AMI_BASE, 'available', 'arm64', 'Private', 'Deregister'],
        [AMI_BARE, AMI_BARE, 'available', 'x86_64', 'Public', 'Deregister'],
      ]);

      const before = await banners(app);
      await answerConfirmation(app, () => inRow(app, 'e2e-base-image', 'Deregister'), 'Escape');
      assert.deepEqual(await banners(app), before);
      // OK on the same image now: had Cancel sent anything, it would show as a second call.
      await answerConfirmation(app, () => inRow(app, 'e2e-base-image', 'Deregister'), 'Return');
      await waitForMessage(app, `AMI ${AMI_BASE} deregistered.`);
      await app.waitFor(async () => !(await listed(app, AMI_BASE)), { what: 'the image to leave the list' });
      assert.deepEqual((await ec2Calls('DeregisterImage')).map((c) => c.status), [200]);
      assert.deepEqual((await held.images()).map((i) => i.ImageId), [AMI_BARE]);
    });
  });
});
